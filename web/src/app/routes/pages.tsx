import type { ComponentType } from 'react';
import { loadTableView } from '@/features/explorer/table-browser/loadTableView';
import { lazyNamed } from './lazyNamed';
import { PagePlaceholder } from './PagePlaceholder';

// Every page of the route table. A page that is not built yet shows the shared placeholder;
// a built page replaces its line with a lazy import of its area's module (see lazyNamed), so
// the first route never downloads the charts, PDF, editor or diagram code of other areas.

function placeholder(name: string): ComponentType {
  function Placeholder() {
    return <PagePlaceholder name={name} />;
  }
  Placeholder.displayName = `Placeholder(${name})`;
  return Placeholder;
}

// Sign-in frame and public documents
export const SignInPage = lazyNamed(() => import('@/features/accounts/signin/pages'), 'SignInPage');
export const SignUpPage = SignInPage;
export const ResetPasswordPage = lazyNamed(
  () => import('@/features/accounts/signin/pages'),
  'ResetPasswordPage',
);
export const CreateNewPasswordPage = lazyNamed(
  () => import('@/features/accounts/signin/pages'),
  'CreateNewPasswordPage',
);
export const AuthCallbackPage = lazyNamed(
  () => import('@/features/accounts/signin/pages'),
  'AuthCallbackPage',
);
export const VerifyOtpPage = lazyNamed(
  () => import('@/features/accounts/signin/pages'),
  'VerifyOtpPage',
);
export const SetPasswordPage = lazyNamed(
  () => import('@/features/accounts/signin/pages'),
  'SetPasswordPage',
);
export const TermsPage = lazyNamed(
  () => import('@/features/accounts/documents/pages'),
  'TermsPage',
);
export const PrivacyPage = lazyNamed(
  () => import('@/features/accounts/documents/pages'),
  'PrivacyPage',
);
export const WarningPage = lazyNamed(
  () => import('@/features/accounts/documents/pages'),
  'WarningPage',
);
export const ArticlePage = lazyNamed(
  () => import('@/features/accounts/documents/pages'),
  'ArticlePage',
);
export const FeedbackPage = lazyNamed(
  () => import('@/features/accounts/feedback/FeedbackPage'),
  'FeedbackPage',
);

// Onboarding
export const OnboardingTermsPage = lazyNamed(
  () => import('@/features/accounts/onboarding/pages'),
  'TermsStepPage',
);
export const OnboardingWarningPage = lazyNamed(
  () => import('@/features/accounts/onboarding/pages'),
  'WarningStepPage',
);
export const OnboardingWorkspacePage = lazyNamed(
  () => import('@/features/accounts/onboarding/pages'),
  'WorkspaceStepPage',
);
export const OnboardingLoadingPage = lazyNamed(
  () => import('@/features/accounts/onboarding/pages'),
  'LoadingStepPage',
);

// Main layout
export const DashboardPage = lazyNamed(
  () => import('@/features/dashboard/DashboardPage'),
  'DashboardPage',
);
export const AddProjectPage = lazyNamed(
  () => import('@/features/projects/AddProjectPage'),
  'AddProjectPage',
);
export const NotificationsPage = lazyNamed(
  () => import('@/features/operations/notifications/pages'),
  'NotificationsPage',
);
export const SearchPage = lazyNamed(
  () => import('@/features/operations/search/SearchPage'),
  'SearchPage',
);
export const LogsPage = lazyNamed(
  () => import('@/features/operations/logs/pages'),
  'LogsCenterPage',
);
export const MonitoringPage = lazyNamed(
  () => import('@/features/operations/monitoring/MonitoringPage'),
  'MonitoringPage',
);
export const HealthPage = lazyNamed(
  () => import('@/features/operations/health/HealthOverviewPage'),
  'HealthOverviewPage',
);
export const HealthDetailPage = lazyNamed(
  () => import('@/features/operations/health/HealthDetailPage'),
  'HealthDetailPage',
);
export const KeepAlivePage = lazyNamed(
  () => import('@/features/operations/keep-alive/KeepAliveAdminPage'),
  'KeepAliveAdminPage',
);

// Settings
export const SettingsOverviewPage = lazyNamed(
  () => import('@/features/accounts/settings/pages'),
  'SettingsOverviewPage',
);
export const SettingsProfilePage = lazyNamed(
  () => import('@/features/accounts/settings/pages'),
  'SettingsProfilePage',
);
export const SettingsSecurityPage = lazyNamed(
  () => import('@/features/accounts/settings/pages'),
  'SettingsSecurityPage',
);
export const SettingsResourcesPage = lazyNamed(
  () => import('@/features/accounts/settings/pages'),
  'SettingsResourcesPage',
);
export const SettingsDeletedRecordsPage = lazyNamed(
  () => import('@/features/accounts/settings/pages'),
  'SettingsDeletedRecordsPage',
);

// Agent
export const AgentDashboardPage = placeholder('Agent dashboard');
export const AiOverviewPage = placeholder('AI health overview');
export const AiInsightsPage = placeholder('Insights');
export const AiApprovalsPage = placeholder('Approval queue');
export const AiReportsPage = placeholder('Reports');
export const AiChatPage = placeholder('AI chat');
export const AiLogsPage = placeholder('Agent tool logs');
export const OrlaChatPage = placeholder('Orla chat');

// Finance (workspace and project)
export const FinanceOverviewPage = placeholder('Finance overview');
export const ExpensesPage = placeholder('Expenses');
export const CostTrackerPage = placeholder('Cost tracker');
export const ReportChooserPage = placeholder('Financial reports');
export const ProfitLossPage = placeholder('Profit and loss');
export const BalanceSheetPage = placeholder('Balance sheet');
export const RevenueByProjectPage = placeholder('Revenue by project');
export const ExpenseAnalysisPage = placeholder('Expense analysis');
export const CashFlowPage = placeholder('Cash flow');
export const KpiSnapshotPage = placeholder('KPI snapshot');
export const TransactionsPage = placeholder('Transactions');
export const SubscriptionsPage = placeholder('Subscriptions');
export const PaymentsPage = placeholder('Payments');
export const ProjectFinanceOverviewPage = placeholder('Project finance overview');
export const ProjectRevenueSourcesPage = placeholder('Revenue sources');
export const ProjectExpensesPage = placeholder('Project expenses');
export const ProjectSubscriptionsPage = placeholder('Project subscriptions');
export const ProjectPaymentsPage = placeholder('Project payments');
export const ProjectReportChooserPage = placeholder('Project financial reports');

// Project shell
export const ProjectOverviewPage = lazyNamed(
  () => import('@/features/project-workspace/pages'),
  'ProjectOverviewPage',
);
export const SqlConsolePage = lazyNamed(
  () => import('@/features/explorer/console/SqlConsolePage'),
  'SqlConsolePage',
);
export const SchemaDiagramPage = lazyNamed(
  () => import('@/features/explorer/schema/SchemaVisualizerPage'),
  'SchemaVisualizerPage',
);
export const SchemaSyncPage = lazyNamed(
  () => import('@/features/explorer/sync/DataSyncPage'),
  'DataSyncPage',
);
export const TableListPage = lazyNamed(
  () => import('@/features/explorer/table-list/TableListPage'),
  'TableListPage',
);
export const TableBrowserPage = lazyNamed(loadTableView, 'TableBrowserPage');
export const RowDetailPage = lazyNamed(
  () => import('@/features/explorer/row/RowDetailPage'),
  'RowDetailPage',
);
export const MongoExplorerPage = lazyNamed(
  () => import('@/features/explorer/mongodb/MongoExplorerPage'),
  'MongoExplorerPage',
);
export const MysqlExplorerPage = lazyNamed(
  () => import('@/features/explorer/mysql/MysqlExplorerPage'),
  'MysqlExplorerPage',
);
export const FirebaseUsersPage = lazyNamed(
  () => import('@/features/explorer/firebase/FirebaseAuthUsersPage'),
  'FirebaseAuthUsersPage',
);
export const FirebaseNewCollectionPage = lazyNamed(
  () => import('@/features/explorer/firebase/FirebaseCreateCollectionPage'),
  'FirebaseCreateCollectionPage',
);
export const AuthUsersPage = lazyNamed(
  () => import('@/features/explorer/users/AuthUsersPage'),
  'AuthUsersPage',
);
export const StoragePage = lazyNamed(
  () => import('@/features/explorer/storage/StoragePage'),
  'StoragePage',
);
export const User360ListPage = lazyNamed(
  () => import('@/features/explorer/user360/User360ListPage'),
  'User360ListPage',
);
export const User360SetupPage = lazyNamed(
  () => import('@/features/explorer/user360/User360SetupPage'),
  'User360SetupPage',
);
export const User360DetailPage = lazyNamed(
  () => import('@/features/explorer/user360/User360DetailPage'),
  'User360DetailPage',
);
export const ResourceTemplatesPage = lazyNamed(
  () => import('@/features/explorer/resources/ResourcesPage'),
  'ResourceTemplatesPage',
);
export const ProjectNotificationsPage = lazyNamed(
  () => import('@/features/operations/notifications/pages'),
  'ProjectNotificationsPage',
);
export const ProjectLogsPage = lazyNamed(
  () => import('@/features/operations/logs/pages'),
  'ProjectLogsPage',
);
export const ProjectMonitoringPage = lazyNamed(
  () => import('@/features/operations/monitoring/ProjectMonitoringPage'),
  'ProjectMonitoringPage',
);
export const CronPage = placeholder('Scheduled jobs');
export const BackupsPage = placeholder('Backups');
export const MigrationsPage = placeholder('Migrations');
export const FunctionsPage = placeholder('Server functions');
export const CollaborationPage = placeholder('Collaboration');
export const ProjectAiPage = placeholder('Project AI');
export const ProjectSettingsPage = lazyNamed(
  () => import('@/features/project-workspace/pages'),
  'ProjectSettingsPage',
);

// Playground
export const SimulationPage = placeholder('Simulation');
export const ScenariosPage = placeholder('Scenarios');
export const PlaygroundInsightsPage = placeholder('Playground insights');
