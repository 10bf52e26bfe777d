import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { AuthContext } from '@/shared/session';
import { authValue, profileRow, stubBackend } from '@/app/testing/renderAt';
import { MainSidebar, MainSidebarView, type MainSidebarViewProps } from './MainSidebar';
import { SidebarProvider, useSidebar } from '@/components/ui/sidebar-provider';

function Location() {
  return <output data-testid="location">{useLocation().pathname}</output>;
}

function Collapse() {
  const { toggle } = useSidebar();
  return <button onClick={toggle}>collapse</button>;
}

function renderView(path: string, props: Partial<MainSidebarViewProps> = {}) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <SidebarProvider>
        <Collapse />
        <MainSidebarView onSignOut={vi.fn()} onReportError={vi.fn()} {...props} />
      </SidebarProvider>
    </MemoryRouter>,
  );
}

const link = (name: string | RegExp) => screen.getByRole('link', { name });

beforeEach(() => {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1280 });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('MainSidebarView entries', () => {
  it.each([
    ['Dashboard', '/'],
    ['Notifications', '/notifications'],
    ['Search', '/search'],
    ['Logs Center', '/logs'],
    ['Health Monitor', '/health'],
    ['Finance', '/finance/overview'],
    ['Add Project', '/add-project'],
    ['Agent Dashboard', '/agent'],
    ['Settings', '/settings'],
  ])('"%s" links to %s', (label, href) => {
    renderView('/');
    expect(link(label)).toHaveAttribute('href', href);
  });

  it.each([
    ['/', ['Dashboard']],
    ['/notifications', ['Notifications']],
    ['/health/p-1', ['Health Monitor']],
    ['/finance/overview', ['Finance']],
    ['/finance/reports/profit-loss', ['Finance']],
    ['/agent/varnel-ai/insights', ['Agent Dashboard']],
    ['/project/p-1/tables', ['Shop']],
    ['/project/p-10', ['Billing']],
    ['/admin/keep-alive', []],
    ['/searching', []],
  ])('on %s the highlighted entries are %j', (path, active) => {
    renderView(path, {
      projects: [
        { id: 'p-10', name: 'Billing', db_provider: 'neon' },
        { id: 'p-1', name: 'Shop', db_provider: 'supabase' },
      ],
    });
    const current = screen
      .getAllByRole('link')
      .filter((element) => element.getAttribute('aria-current') === 'page')
      .map((element) => element.textContent);
    expect(current).toEqual(active);
  });

  it('footer actions call their handlers; feedback stays disabled until wired', () => {
    const onSignOut = vi.fn();
    const onReportError = vi.fn();
    renderView('/', { onSignOut, onReportError });
    fireEvent.click(screen.getByRole('button', { name: 'Sign Out' }));
    fireEvent.click(screen.getByRole('button', { name: 'Report Error' }));
    expect(onSignOut).toHaveBeenCalledTimes(1);
    expect(onReportError).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'Provide feedback' })).toBeDisabled();
  });

  it('opens feedback when a handler is given', () => {
    const onProvideFeedback = vi.fn();
    renderView('/', { onProvideFeedback });
    fireEvent.click(screen.getByRole('button', { name: 'Provide feedback' }));
    expect(onProvideFeedback).toHaveBeenCalledTimes(1);
  });
});

describe('MainSidebarView header', () => {
  it.each([
    ['Acme', 'Ada', 'Acme', 'Ada', 'A'],
    ['Acme', null, 'Acme', 'Workspace', 'A'],
    ['Acme', '   ', 'Acme', 'Workspace', 'A'],
    [null, 'Ada', 'Varnel', 'Platform', 'V'],
    ['', null, 'Varnel', 'Platform', 'V'],
    ['zeta labs', 'Zoe', 'zeta labs', 'Zoe', 'Z'],
  ])(
    'workspace %j, display name %j → "%s" over "%s", collapsed "%s"',
    (workspaceName, displayName, title, subtitle, letter) => {
      renderView('/', { workspaceName, displayName });
      expect(screen.getByTestId('workspace-name')).toHaveTextContent(title);
      expect(screen.getByTestId('workspace-subtitle')).toHaveTextContent(subtitle);
      fireEvent.click(screen.getByText('collapse'));
      expect(screen.queryByTestId('workspace-name')).toBeNull();
      expect(screen.getByTestId('workspace-initial')).toHaveTextContent(letter);
    },
  );
});

describe('MainSidebarView counts', () => {
  it.each([
    [3, 'Notifications (3)'],
    [0, 'Notifications'],
    [undefined, 'Notifications'],
  ])('%j unread → "%s"', (unreadNotifications, label) => {
    renderView('/', { unreadNotifications });
    expect(link(/^Notifications/)).toHaveTextContent(
      new RegExp(`^${label.replace(/[()]/g, '\\$&')}$`),
    );
  });

  it.each([
    [{ critical: 2, high: 3 }, '5'],
    [{ critical: 0, high: 1 }, '1'],
    [{ critical: 0, high: 0 }, null],
    [{ critical: 4 }, '4'],
    [undefined, null],
  ])('pending fixes %j → badge %j', (pendingFixes, badge) => {
    renderView('/', { pendingFixes });
    const element = screen.queryByTestId('agent-fix-badge');
    if (badge === null) expect(element).toBeNull();
    else expect(element).toHaveTextContent(badge);
  });
});

describe('MainSidebarView projects', () => {
  it('lists projects in the given order, linking to their pages', () => {
    renderView('/', {
      projects: [
        { id: 'b', name: 'Newest' },
        { id: 'a', name: 'Older' },
      ],
    });
    const group = screen.getByText('Projects').parentElement as HTMLElement;
    const links = within(group).getAllByRole('link');
    expect(links.map((element) => [element.textContent, element.getAttribute('href')])).toEqual([
      ['Newest', '/project/b'],
      ['Older', '/project/a'],
    ]);
    expect(screen.queryByText('No projects yet')).toBeNull();
  });

  it('marks each project with its 16-pixel provider logo, Supabase when it has no kind', () => {
    renderView('/', {
      projects: [
        { id: 'm', name: 'Shop', db_provider: 'mysql' },
        { id: 'f', name: 'App', db_provider: 'firebase' },
        { id: 'x', name: 'Legacy', db_provider: null },
      ],
    });
    const logos = ['Shop', 'App', 'Legacy'].map(
      (name) => link(name).querySelector('img') as HTMLImageElement,
    );
    expect(logos.map((img) => img.getAttribute('src'))).toEqual([
      '/msql.png',
      '/firebase.png',
      '/supabase.png',
    ]);
    for (const img of logos) expect(img).toHaveAttribute('width', '16');
  });

  it.each([[undefined], [[]]])(
    'with projects %j shows "No projects yet" only when expanded',
    (projects) => {
      renderView('/', { projects });
      expect(screen.getByText('No projects yet')).toBeInTheDocument();
      fireEvent.click(screen.getByText('collapse'));
      expect(screen.queryByText('No projects yet')).toBeNull();
    },
  );
});

describe('MainSidebar', () => {
  function renderConnected(signOut: () => Promise<void>) {
    stubBackend(profileRow({ workspace_name: 'Analytical', display_name: 'Ada Lovelace' }));
    const auth = { ...authValue('signed-in'), signOut: vi.fn(signOut) };
    const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    render(
      <QueryClientProvider client={queryClient}>
        <MemoryRouter initialEntries={['/logs']}>
          <AuthContext.Provider value={auth}>
            <SidebarProvider>
              <MainSidebar />
            </SidebarProvider>
            <Location />
          </AuthContext.Provider>
        </MemoryRouter>
      </QueryClientProvider>,
    );
    return auth;
  }

  it('shows the profile in the header', async () => {
    renderConnected(async () => {});
    await waitFor(() =>
      expect(screen.getByTestId('workspace-name')).toHaveTextContent('Analytical'),
    );
    expect(screen.getByTestId('workspace-subtitle')).toHaveTextContent('Ada Lovelace');
  });

  it('goes to /login after signing out', async () => {
    const auth = renderConnected(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Sign Out' }));
    await waitFor(() => expect(screen.getByTestId('location')).toHaveTextContent('/login'));
    expect(auth.signOut).toHaveBeenCalledTimes(1);
  });

  it('stays on the page, silently, when signing out fails', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    renderConnected(async () => {
      throw new Error('network down');
    });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Sign Out' }));
    });
    expect(screen.getByTestId('location')).toHaveTextContent('/logs');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(logged.mock.calls[0][0]).toMatch(/^\[MainSidebar\]/);
  });

  it.each([['Report Error'], ['Provide feedback']])(
    '"%s" in the footer opens its dialog',
    async (label) => {
      renderConnected(async () => {});
      expect(screen.queryByRole('dialog')).toBeNull();
      fireEvent.click(screen.getByRole('button', { name: label }));
      expect(await screen.findByRole('dialog')).toBeInTheDocument();
    },
  );
});
