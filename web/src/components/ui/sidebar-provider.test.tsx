import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { MemoryRouter, useNavigate } from 'react-router-dom';
import { SidebarProvider, useCloseDrawerOnNavigate, useSidebar } from './sidebar-provider';

function setWidth(width: number) {
  act(() => {
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
    window.dispatchEvent(new Event('resize'));
  });
}

function Probe() {
  const { state, narrow, drawerOpen, toggle } = useSidebar();
  return (
    <>
      <output data-testid="state">{state}</output>
      <output data-testid="narrow">{String(narrow)}</output>
      <output data-testid="drawer">{drawerOpen ? 'open' : 'closed'}</output>
      <button onClick={toggle}>toggle</button>
    </>
  );
}

const text = (id: string) => screen.getByTestId(id).textContent;

function pressB(init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', {
    key: 'b',
    bubbles: true,
    cancelable: true,
    ...init,
  });
  act(() => {
    document.body.dispatchEvent(event);
  });
  return event;
}

beforeEach(() => setWidth(1280));

describe('SidebarProvider', () => {
  it.each([
    [1280, false],
    [768, false],
    [767, true],
    [700, true],
  ])('a %d px window counts as narrow: %s', (width, narrow) => {
    setWidth(width);
    render(
      <SidebarProvider>
        <Probe />
      </SidebarProvider>,
    );
    expect(text('narrow')).toBe(String(narrow));
  });

  it('toggles between expanded and collapsed on a wide window, starting expanded', () => {
    render(
      <SidebarProvider>
        <Probe />
      </SidebarProvider>,
    );
    expect(text('state')).toBe('expanded');
    fireEvent.click(screen.getByText('toggle'));
    expect(text('state')).toBe('collapsed');
    expect(text('drawer')).toBe('closed');
    fireEvent.click(screen.getByText('toggle'));
    expect(text('state')).toBe('expanded');
  });

  it('opens and closes the drawer on a narrow window, leaving the wide state alone', () => {
    setWidth(700);
    render(
      <SidebarProvider>
        <Probe />
      </SidebarProvider>,
    );
    expect(text('drawer')).toBe('closed');
    fireEvent.click(screen.getByText('toggle'));
    expect(text('drawer')).toBe('open');
    expect(text('state')).toBe('expanded');
    fireEvent.click(screen.getByText('toggle'));
    expect(text('drawer')).toBe('closed');
  });

  it.each([
    ['Ctrl+B', { ctrlKey: true }, true],
    ['Cmd+B', { metaKey: true }, true],
    ['Ctrl+Shift+B', { ctrlKey: true, shiftKey: true, key: 'B' }, true],
    ['plain b', {}, false],
    ['Ctrl+Alt+B', { ctrlKey: true, altKey: true }, false],
    ['Ctrl+C', { ctrlKey: true, key: 'c' }, false],
  ])('%s toggles: %s', (_name, init, toggles) => {
    render(
      <SidebarProvider>
        <Probe />
      </SidebarProvider>,
    );
    const event = pressB(init);
    expect(text('state')).toBe(toggles ? 'collapsed' : 'expanded');
    expect(event.defaultPrevented).toBe(toggles);
  });

  it('Ctrl+B opens the drawer on a narrow window', () => {
    setWidth(700);
    render(
      <SidebarProvider>
        <Probe />
      </SidebarProvider>,
    );
    pressB({ ctrlKey: true });
    expect(text('drawer')).toBe('open');
  });

  it('stops listening once the frame is gone', () => {
    const { unmount } = render(
      <SidebarProvider>
        <Probe />
      </SidebarProvider>,
    );
    unmount();
    expect(pressB({ ctrlKey: true }).defaultPrevented).toBe(false);
  });

  it('closes an open drawer when the window becomes wide, and it stays closed after', () => {
    setWidth(700);
    render(
      <SidebarProvider>
        <Probe />
      </SidebarProvider>,
    );
    fireEvent.click(screen.getByText('toggle'));
    setWidth(1280);
    expect(text('narrow')).toBe('false');
    expect(text('drawer')).toBe('closed');
    setWidth(700);
    expect(text('drawer')).toBe('closed');
  });

  it('refuses to be used outside a provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useSidebar())).toThrow(
      'useSidebar must be used within SidebarProvider',
    );
    vi.restoreAllMocks();
  });
});

describe('useCloseDrawerOnNavigate', () => {
  function NavProbe() {
    useCloseDrawerOnNavigate();
    const navigate = useNavigate();
    return <button onClick={() => navigate('/logs')}>go</button>;
  }

  it('closes the drawer after a navigation, but not when it mounts with the drawer open', () => {
    setWidth(700);
    render(
      <MemoryRouter>
        <SidebarProvider>
          <Probe />
          <NavProbe />
        </SidebarProvider>
      </MemoryRouter>,
    );
    fireEvent.click(screen.getByText('toggle'));
    expect(text('drawer')).toBe('open');
    fireEvent.click(screen.getByText('go'));
    expect(text('drawer')).toBe('closed');
  });
});
