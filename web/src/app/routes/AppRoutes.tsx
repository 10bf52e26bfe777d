import { Suspense, type ComponentType } from 'react';
import { Navigate, Outlet, Route, Routes, useParams } from 'react-router-dom';
import { SessionGate } from '@/app/auth';
import { FullPageSpinner, PageSpinner } from '@/shared/layout/FullPageSpinner';
import { lazyNamed } from './lazyNamed';
import { NotFoundPage } from './NotFoundPage';
import * as P from './pages';
import { ReportsFrame } from './ReportsFrame';

// Area frames load with their area, not with the first page (the sign-in page paints sooner
// without the workspace's sidebar in the entry script).
const MainLayout = lazyNamed(() => import('@/app/layout/MainLayout'), 'MainLayout');
const SettingsFrame = lazyNamed(
  () => import('@/features/accounts/settings/pages'),
  'AccountSettingsFrame',
);
const AgentFrame = lazyNamed(() => import('@/app/frames/AgentFrame'), 'AgentFrame');
const FinanceFrame = lazyNamed(() => import('@/app/frames/FinanceFrame'), 'FinanceFrame');
const ProjectFrame = lazyNamed(() => import('@/app/frames/ProjectFrame'), 'ProjectFrame');
const ProjectFinanceFrame = lazyNamed(
  () => import('@/app/frames/ProjectFinanceFrame'),
  'ProjectFinanceFrame',
);
const PlaygroundFrame = lazyNamed(() => import('@/app/frames/PlaygroundFrame'), 'PlaygroundFrame');

/** A page in its own suspense boundary, so the frame around it stays while its code loads. */
function page(Component: ComponentType) {
  return (
    <Suspense fallback={<PageSpinner />}>
      <Component />
    </Suspense>
  );
}

function redirect(to: string) {
  return <Navigate to={to} replace />;
}

function GatedOutlet() {
  return (
    <SessionGate>
      <Outlet />
    </SessionGate>
  );
}

function ProjectFinanceIndex() {
  const { id } = useParams();
  return <Navigate to={id ? `/project/${id}/finance/overview` : '/'} replace />;
}

function financeReports(chooser: ComponentType) {
  return (
    <Route path="reports" element={<ReportsFrame />}>
      <Route index element={page(chooser)} />
      <Route path="profit-loss" element={page(P.ProfitLossPage)} />
      <Route path="balance-sheet" element={page(P.BalanceSheetPage)} />
      <Route path="revenue-by-project" element={page(P.RevenueByProjectPage)} />
      <Route path="expense-analysis" element={page(P.ExpenseAnalysisPage)} />
      <Route path="cash-flow" element={page(P.CashFlowPage)} />
      <Route path="kpi-snapshot" element={page(P.KpiSnapshotPage)} />
    </Route>
  );
}

/** Which page every address shows, which addresses are behind the session gate, and the redirects. */
export function AppRoutes() {
  return (
    <Suspense fallback={<FullPageSpinner />}>
      <Routes>
        {/* Public */}
        <Route path="/login" element={page(P.SignInPage)} />
        <Route path="/signup" element={page(P.SignUpPage)} />
        <Route path="/reset-password" element={page(P.ResetPasswordPage)} />
        <Route path="/create-new-password" element={page(P.CreateNewPasswordPage)} />
        <Route path="/auth/callback" element={page(P.AuthCallbackPage)} />
        <Route path="/auth" element={redirect('/login')} />
        <Route path="/auth/login" element={redirect('/login')} />
        <Route path="/auth/signup" element={redirect('/signup')} />
        <Route path="/onboarding/verify-otp" element={page(P.VerifyOtpPage)} />
        <Route path="/terms" element={page(P.TermsPage)} />
        <Route path="/privacy" element={page(P.PrivacyPage)} />
        <Route path="/warning" element={page(P.WarningPage)} />
        <Route path="/article" element={page(P.ArticlePage)} />
        <Route path="/feedback" element={page(P.FeedbackPage)} />
        <Route path="/orla/*" element={redirect('/agent/orla/chat')} />

        {/* Gated */}
        <Route element={<GatedOutlet />}>
          <Route path="/auth/set-password" element={page(P.SetPasswordPage)} />
          <Route path="/onboarding/terms" element={page(P.OnboardingTermsPage)} />
          <Route path="/onboarding/warning" element={page(P.OnboardingWarningPage)} />
          <Route path="/onboarding/workspace" element={page(P.OnboardingWorkspacePage)} />
          <Route path="/onboarding/loading" element={page(P.OnboardingLoadingPage)} />

          <Route element={<MainLayout />}>
            <Route path="/" element={page(P.DashboardPage)} />
            <Route path="/add-project" element={page(P.AddProjectPage)} />
            <Route path="/notifications" element={page(P.NotificationsPage)} />
            <Route path="/search" element={page(P.SearchPage)} />
            <Route path="/logs" element={page(P.LogsPage)} />
            <Route path="/monitoring" element={page(P.MonitoringPage)} />
            <Route path="/health" element={page(P.HealthPage)} />
            <Route path="/health/:projectId" element={page(P.HealthDetailPage)} />
            <Route path="/admin/keep-alive" element={page(P.KeepAlivePage)} />
          </Route>

          <Route path="/settings" element={<SettingsFrame />}>
            <Route index element={redirect('/settings/overview')} />
            <Route path="overview" element={page(P.SettingsOverviewPage)} />
            <Route path="profile" element={page(P.SettingsProfilePage)} />
            <Route path="security" element={page(P.SettingsSecurityPage)} />
            <Route path="resources" element={page(P.SettingsResourcesPage)} />
            <Route path="deleted-records" element={page(P.SettingsDeletedRecordsPage)} />
          </Route>

          <Route path="/agent" element={<AgentFrame />}>
            <Route index element={page(P.AgentDashboardPage)} />
            <Route path="varnel-ai/overview" element={page(P.AiOverviewPage)} />
            <Route path="varnel-ai/insights" element={page(P.AiInsightsPage)} />
            <Route path="varnel-ai/approvals" element={page(P.AiApprovalsPage)} />
            <Route path="varnel-ai/reports" element={page(P.AiReportsPage)} />
            <Route path="varnel-ai/chat" element={page(P.AiChatPage)} />
            <Route path="varnel-ai/logs" element={page(P.AiLogsPage)} />
            <Route path="orla" element={redirect('/agent/orla/chat')} />
            <Route path="orla/chat" element={page(P.OrlaChatPage)} />
          </Route>

          <Route path="/project/:id/finance" element={<ProjectFinanceFrame />}>
            <Route index element={<ProjectFinanceIndex />} />
            <Route path="overview" element={page(P.ProjectFinanceOverviewPage)} />
            <Route path="sources" element={page(P.ProjectRevenueSourcesPage)} />
            <Route path="expenses" element={page(P.ProjectExpensesPage)} />
            <Route path="subscriptions" element={page(P.ProjectSubscriptionsPage)} />
            <Route path="payments" element={page(P.ProjectPaymentsPage)} />
            {financeReports(P.ProjectReportChooserPage)}
          </Route>

          <Route path="/project/:id" element={<ProjectFrame />}>
            <Route index element={page(P.ProjectOverviewPage)} />
            <Route path="query" element={page(P.SqlConsolePage)} />
            <Route path="schema" element={page(P.SchemaDiagramPage)} />
            <Route path="sync" element={page(P.SchemaSyncPage)} />
            <Route path="tables" element={page(P.TableListPage)} />
            <Route path="table/:tableName" element={page(P.TableBrowserPage)} />
            <Route path="table/:tableName/row/:rowIndex" element={page(P.RowDetailPage)} />
            <Route path="mongodb" element={page(P.MongoExplorerPage)} />
            <Route path="mysql" element={page(P.MysqlExplorerPage)} />
            <Route path="firebase-auth" element={page(P.FirebaseUsersPage)} />
            <Route path="firebase-create-collection" element={page(P.FirebaseNewCollectionPage)} />
            <Route path="users" element={page(P.AuthUsersPage)} />
            <Route path="storage" element={page(P.StoragePage)} />
            <Route path="user360" element={page(P.User360ListPage)} />
            <Route path="user360/setup" element={page(P.User360SetupPage)} />
            <Route path="user360/:userPk" element={page(P.User360DetailPage)} />
            <Route path="create-resources" element={page(P.ResourceTemplatesPage)} />
            <Route path="notifications" element={page(P.ProjectNotificationsPage)} />
            <Route path="logs" element={page(P.ProjectLogsPage)} />
            <Route path="monitoring" element={page(P.ProjectMonitoringPage)} />
            <Route path="cron" element={page(P.CronPage)} />
            <Route path="backups" element={page(P.BackupsPage)} />
            <Route path="migrations" element={page(P.MigrationsPage)} />
            <Route path="functions" element={page(P.FunctionsPage)} />
            <Route path="functions/:functionSlug" element={page(P.FunctionsPage)} />
            <Route path="collaboration" element={page(P.CollaborationPage)} />
            <Route path="ai" element={page(P.ProjectAiPage)} />
            <Route path="settings" element={page(P.ProjectSettingsPage)} />
          </Route>

          <Route path="/project/:id/playground" element={<PlaygroundFrame />}>
            <Route index element={page(P.SimulationPage)} />
            <Route path="simulation" element={page(P.SimulationPage)} />
            <Route path="scenarios" element={page(P.ScenariosPage)} />
            <Route path="insights" element={page(P.PlaygroundInsightsPage)} />
          </Route>
        </Route>

        {/* Not wrapped here: the finance frame applies the gate itself. */}
        <Route path="/finance" element={<FinanceFrame />}>
          <Route index element={redirect('/finance/overview')} />
          <Route path="overview" element={page(P.FinanceOverviewPage)} />
          <Route path="expenses" element={page(P.ExpensesPage)} />
          <Route path="costs" element={page(P.CostTrackerPage)} />
          {financeReports(P.ReportChooserPage)}
          <Route path="transactions" element={page(P.TransactionsPage)} />
          <Route path="subscriptions" element={page(P.SubscriptionsPage)} />
          <Route path="payments" element={page(P.PaymentsPage)} />
        </Route>

        <Route path="*" element={<NotFoundPage />} />
      </Routes>
    </Suspense>
  );
}
