import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { profileRow, renderAt, stubBackend } from '@/app/testing/renderAt';

beforeEach(() => {
  stubBackend(profileRow());
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// Whole pages render in jsdom; on a machine shared with builds that can take seconds.
vi.setConfig({ testTimeout: 20_000 });

const location = () => screen.getByTestId('location');
// Built pages load their area's code on first use; on a busy machine that takes seconds.
const PAGE_LOAD = { timeout: 15_000 };

// path → the page it shows (signed in, onboarding finished)
const pages: Array<[string, string]> = [
  ['/login', 'Welcome Back'],
  ['/signup', 'Create a New Account'],
  ['/reset-password', 'Reset Password'],
  ['/create-new-password', 'Create New Password'],
  ['/auth/callback', 'Sign-in failed'],
  ['/terms', 'Terms of Service'],
  ['/privacy', 'Privacy Notice'],
  ['/warning', 'Beta Warning'],
  ['/article', 'Getting Started with Varnel'],
  ['/feedback', 'Submit feedback'],
  ['/auth/set-password', 'Welcome, ada@example.com!'],
  ['/onboarding/terms', 'Terms of Service'],
  ['/', 'Dashboard'],
  ['/add-project', 'Add Project'],
  ['/notifications', 'Notifications'],
  ['/search', 'Search Everywhere'],
  ['/logs', 'Logs Center'],
  ['/monitoring', 'Monitoring'],
  ['/health', 'Workspace Health'],
  ['/health/p1', 'Project not found.'],
  ['/admin/keep-alive', 'Keep-Alive Admin'],
  ['/settings/overview', 'Settings Dashboard'],
  ['/settings/profile', 'Settings Dashboard'],
  ['/settings/security', 'Settings Dashboard'],
  ['/settings/resources', 'Settings Dashboard'],
  ['/settings/deleted-records', 'Settings Dashboard'],
  ['/agent', 'Agent dashboard'],
  ['/agent/varnel-ai/overview', 'AI health overview'],
  ['/agent/varnel-ai/insights', 'Insights'],
  ['/agent/varnel-ai/approvals', 'Approval queue'],
  ['/agent/varnel-ai/reports', 'Reports'],
  ['/agent/varnel-ai/chat', 'AI chat'],
  ['/agent/varnel-ai/logs', 'Agent tool logs'],
  ['/agent/orla/chat', 'Orla chat'],
  ['/finance/overview', 'Finance overview'],
  ['/finance/expenses', 'Expenses'],
  ['/finance/costs', 'Cost tracker'],
  ['/finance/reports', 'Financial reports'],
  ['/finance/reports/profit-loss', 'Profit and loss'],
  ['/finance/reports/balance-sheet', 'Balance sheet'],
  ['/finance/reports/revenue-by-project', 'Revenue by project'],
  ['/finance/reports/expense-analysis', 'Expense analysis'],
  ['/finance/reports/cash-flow', 'Cash flow'],
  ['/finance/reports/kpi-snapshot', 'KPI snapshot'],
  ['/finance/transactions', 'Transactions'],
  ['/finance/subscriptions', 'Subscriptions'],
  ['/finance/payments', 'Payments'],
  ['/project/p1/finance/overview', 'Project finance overview'],
  ['/project/p1/finance/sources', 'Revenue sources'],
  ['/project/p1/finance/expenses', 'Project expenses'],
  ['/project/p1/finance/subscriptions', 'Project subscriptions'],
  ['/project/p1/finance/payments', 'Project payments'],
  ['/project/p1/finance/reports', 'Project financial reports'],
  ['/project/p1/finance/reports/cash-flow', 'Cash flow'],
  ['/project/p1', 'Overview'],
  ['/project/p1/query', 'Unified Query Console'],
  ['/project/p1/schema', 'Schema Visualizer'],
  ['/project/p1/sync', 'Data Sync'],
  ['/project/p1/tables', 'Tables'],
  ['/project/p1/table/orders', 'orders'],
  ['/project/p1/table/orders/row/3', 'Row not found'],
  ['/project/p1/mongodb', 'MongoDB Explorer'],
  ['/project/p1/mysql', 'MySQL Explorer'],
  ['/project/p1/firebase-auth', 'Authentication Users'],
  ['/project/p1/firebase-create-collection', 'Create Firestore Collection'],
  ['/project/p1/users', 'Users'],
  ['/project/p1/storage', 'Storage'],
  ['/project/p1/user360', 'User 360° Profiles'],
  ['/project/p1/user360/setup', 'User 360° Setup'],
  ['/project/p1/user360/42', 'User Profile'],
  ['/project/p1/create-resources', 'Create Resources'],
  ['/project/p1/notifications', 'Project Notifications'],
  ['/project/p1/logs', 'Project Logs'],
  ['/project/p1/monitoring', 'Project Monitoring'],
  ['/project/p1/cron', 'Scheduled jobs'],
  ['/project/p1/backups', 'Backups'],
  ['/project/p1/migrations', 'Migrations'],
  ['/project/p1/functions', 'Server functions'],
  ['/project/p1/functions/send-mail', 'Server functions'],
  ['/project/p1/collaboration', 'Collaboration'],
  ['/project/p1/ai', 'Project AI'],
  ['/project/p1/settings', 'Project Settings'],
  ['/project/p1/playground', 'Simulation'],
  ['/project/p1/playground/simulation', 'Simulation'],
  ['/project/p1/playground/scenarios', 'Scenarios'],
  ['/project/p1/playground/insights', 'Playground insights'],
];

describe('route table', () => {
  it.each(pages)('%s shows %s', async (path, name) => {
    renderAt(path);
    expect(await screen.findByRole('heading', { name, level: 1 }, PAGE_LOAD)).toBeInTheDocument();
    expect(location()).toHaveTextContent(path);
  });

  it.each([
    ['/auth', '/login'],
    ['/auth/login', '/login'],
    ['/auth/signup', '/signup'],
    ['/settings', '/settings/overview'],
    ['/agent/orla', '/agent/orla/chat'],
    ['/orla', '/agent/orla/chat'],
    ['/orla/anything/below', '/agent/orla/chat'],
    ['/finance', '/finance/overview'],
    ['/project/p1/finance', '/project/p1/finance/overview'],
    // Pages that need a hand-over they were not given start their flow again.
    ['/onboarding/verify-otp', '/signup'],
    ['/onboarding/warning', '/onboarding/terms'],
    ['/onboarding/workspace', '/onboarding/terms'],
    ['/onboarding/loading', '/onboarding/terms'],
  ])('%s redirects to %s, replacing the history entry', async (path, target) => {
    renderAt(path);
    await waitFor(() => expect(location()).toHaveTextContent(target), PAGE_LOAD);
    expect(location()).toHaveAttribute('data-navigation', 'REPLACE');
  });

  it('does not return to "/settings" on Back after its redirect', async () => {
    renderAt('/settings', 'signed-in', ['/search']);
    await waitFor(() => expect(location()).toHaveTextContent('/settings/overview'));
    fireEvent.click(screen.getByTestId('back'));
    await waitFor(() => expect(location()).toHaveTextContent('/search'));
  });

  it.each([
    ['/orla/chat', '/login'],
    ['/finance/overview', '/login'],
    ['/finance', '/login'],
    ['/project/p1/finance', '/login'],
    ['/settings', '/login'],
    ['/project/p1/table/orders', '/login'],
  ])('%s while signed out ends on %s', async (path, target) => {
    renderAt(path, 'signed-out');
    expect(
      await screen.findByRole('heading', { name: 'Welcome Back' }, PAGE_LOAD),
    ).toBeInTheDocument();
    expect(location()).toHaveTextContent(target);
  });

  it.each(['/nope', '/project', '/settings/unknown', '/agent/varnel-ai', '/login/extra'])(
    '%s shows the not-found page and logs the path',
    async (path) => {
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      renderAt(path, 'signed-out');
      expect(await screen.findByRole('heading', { name: '404' })).toBeInTheDocument();
      expect(screen.getByText('Oops! Page not found')).toBeInTheDocument();
      expect(screen.getByRole('link', { name: 'Return to Home' })).toHaveAttribute('href', '/');
      expect(error).toHaveBeenCalledWith(
        '404 Error: User attempted to access non-existent route:',
        path,
      );
      expect(document.title).toBe('404 - Page Not Found | Varnel');
      expect(document.head.querySelector('meta[name="description"]')).toHaveAttribute(
        'content',
        'The page you are looking for does not exist. Return to the Varnel dashboard to manage your databases.',
      );
    },
  );
});
