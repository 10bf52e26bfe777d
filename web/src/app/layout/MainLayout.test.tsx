import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { AuthContext } from '@/shared/session';
import { authValue, profileRow, stubBackend } from '@/app/testing/renderAt';
import { MainLayout } from './MainLayout';

function Location() {
  return <output data-testid="location">{useLocation().pathname}</output>;
}

function renderLayout(path: string, width = 1280) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
  stubBackend(profileRow());
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={queryClient}>
      <MemoryRouter initialEntries={[path]}>
        <AuthContext.Provider value={authValue('signed-in')}>
          <Routes>
            <Route element={<MainLayout />}>
              <Route path="/" element={<h1>Dashboard page</h1>} />
              <Route
                path="/search"
                element={<input id="global-search-input" aria-label="Search" />}
              />
            </Route>
          </Routes>
          <Location />
        </AuthContext.Provider>
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

function press(key: string, init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  act(() => {
    window.dispatchEvent(event);
  });
  return event;
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('MainLayout', () => {
  it('renders the sidebar, the toggle and the routed page', () => {
    renderLayout('/');
    expect(screen.getByRole('heading', { name: 'Dashboard page' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Toggle menu' })).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Dashboard' })).toHaveAttribute('aria-current', 'page');
  });

  it.each([
    ['Ctrl+K', { ctrlKey: true }],
    ['Cmd+K', { metaKey: true }],
  ])('%s opens search and focuses the search box 100 ms later', (_name, init) => {
    vi.useFakeTimers();
    renderLayout('/');
    const event = press('k', init);
    expect(event.defaultPrevented).toBe(true);
    expect(screen.getByTestId('location')).toHaveTextContent('/search');
    const input = screen.getByRole('textbox', { name: 'Search' });
    expect(input).not.toHaveFocus();
    act(() => {
      vi.advanceTimersByTime(100);
    });
    expect(input).toHaveFocus();
  });

  it('ignores K without a modifier', () => {
    renderLayout('/');
    expect(press('k', {}).defaultPrevented).toBe(false);
    expect(screen.getByTestId('location')).toHaveTextContent('/');
  });

  it.each([
    [1280, 'collapses the sidebar to icons'],
    [700, 'opens the drawer'],
  ])('on a %d px window the toggle %s', (width) => {
    renderLayout('/', width);
    const sidebar = () => document.querySelector('[data-slot="sidebar"]');
    if (width >= 768) {
      expect(sidebar()).toHaveAttribute('data-sidebar-state', 'expanded');
      fireEvent.click(screen.getByRole('button', { name: 'Toggle menu' }));
      expect(sidebar()).toHaveAttribute('data-sidebar-state', 'collapsed');
    } else {
      expect(sidebar()).toBeNull();
      fireEvent.click(screen.getByRole('button', { name: 'Toggle menu' }));
      expect(screen.getByRole('dialog', { name: 'Main navigation' })).toBeInTheDocument();
      // choosing a page closes the drawer again
      fireEvent.click(screen.getByRole('link', { name: 'Search' }));
      expect(screen.queryByRole('dialog', { name: 'Main navigation' })).toBeNull();
    }
  });
});
