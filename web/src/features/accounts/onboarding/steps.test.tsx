import { act, fireEvent, screen } from '@testing-library/react';
import { toast } from '@/components/ui/use-toast';
import { callService } from '@/backend/callService';
import { EdgeFunctionError } from '@/backend/EdgeFunctionError';
import { installDomShims, renderRoutes, where } from '../testing';
import { LoadingStepPage } from './LoadingStepPage';
import { TermsStepPage } from './TermsStepPage';
import { WarningStepPage } from './WarningStepPage';
import { WorkspaceStepPage } from './WorkspaceStepPage';

vi.mock('@/components/ui/use-toast', () => ({
  toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), warning: vi.fn() }),
}));
vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('./celebrate', () => ({ celebrate: vi.fn(() => () => {}) }));

// Whole pages render in jsdom; on a machine shared with builds that can take seconds.
vi.setConfig({ testTimeout: 20_000 });

installDomShims();

const pages = {
  '/onboarding/terms': <TermsStepPage />,
  '/onboarding/warning': <WarningStepPage />,
  '/onboarding/workspace': <WorkspaceStepPage />,
  '/onboarding/loading': <LoadingStepPage />,
};

const accepted = {
  terms_accepted: true,
  terms_accepted_at: '2026-12-15T07:00:00.000Z',
  warning_accepted: true,
  warning_accepted_at: '2026-12-15T07:01:00.000Z',
  displayName: 'Ada Lovelace',
};

function scrollPanel(top: number, visible: number, full: number) {
  const panel = screen.getByTestId('legal-panel');
  Object.defineProperty(panel, 'clientHeight', { configurable: true, value: visible });
  Object.defineProperty(panel, 'scrollHeight', { configurable: true, value: full });
  panel.scrollTop = top;
  fireEvent.scroll(panel);
}

beforeEach(() => vi.clearAllMocks());

describe('hand-over guards', () => {
  it.each([
    ['/onboarding/warning', true],
    ['/onboarding/loading', true],
    ['/onboarding/workspace', false],
  ])('%s without a hand-over starts over (with a message: %s)', (path, message) => {
    renderRoutes(pages, { at: path });
    expect(where().path).toBe('/onboarding/terms');
    if (message) expect(toast.error).toHaveBeenCalledWith('Process interrupted. Starting over.');
    else expect(toast.error).not.toHaveBeenCalled();
    expect(callService).not.toHaveBeenCalled();
  });
});

describe('terms step', () => {
  it('accepts only after the panel is scrolled to within 20 pixels of its end', () => {
    renderRoutes(pages, { at: '/onboarding/terms' });
    const accept = screen.getByRole('button', { name: 'I Accept & Continue' });
    expect(accept).toBeDisabled();
    scrollPanel(479, 500, 1000);
    expect(accept).toBeDisabled();
    scrollPanel(480, 500, 1000);
    scrollPanel(0, 500, 1000); // scrolling back keeps it read
    expect(accept).toBeEnabled();

    fireEvent.click(accept);
    expect(where().path).toBe('/onboarding/warning');
    expect(where().state).toEqual({ terms_accepted: true, terms_accepted_at: expect.any(String) });
  });
});

describe('workspace step', () => {
  it('refuses a name of spaces, then hands everything on', () => {
    renderRoutes(pages, { at: { pathname: '/onboarding/workspace', state: accepted } });
    const name = screen.getByLabelText('Workspace Name');
    fireEvent.change(name, { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Continue to Workspace' }));
    expect(toast.error).toHaveBeenCalledWith('Please enter a workspace name');
    expect(where().path).toBe('/onboarding/workspace');

    fireEvent.change(name, { target: { value: 'Engines' } });
    fireEvent.click(screen.getByRole('button', { name: 'Continue to Workspace' }));
    expect(where().path).toBe('/onboarding/loading');
    expect(where().state).toEqual({ ...accepted, workspaceName: 'Engines', baseCurrency: 'USD' });
  });
});

describe('finalising step', () => {
  const handover = { ...accepted, workspaceName: 'Engines', baseCurrency: 'KES' };

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('records the onboarding once, sends the two messages, then opens the wizard', async () => {
    vi.mocked(callService).mockResolvedValue({ success: true });
    await act(async () => {
      renderRoutes(pages, { at: { pathname: '/onboarding/loading', state: handover } });
    });
    const calls = vi.mocked(callService).mock.calls;
    expect(calls.map(([name]) => name)).toEqual([
      'upload-onboarding-docs',
      'send-welcome-email',
      'admin-notification',
    ]);
    expect(calls[0][1]).toEqual({
      user_id: 'user-1',
      terms_doc: null,
      warning_doc: null,
      terms_accepted_at: accepted.terms_accepted_at,
      warning_accepted_at: accepted.warning_accepted_at,
      displayName: 'Ada Lovelace',
      workspaceName: 'Engines',
      baseCurrency: 'KES',
    });
    expect(calls[1][1]).toEqual({ email: 'ada@example.com', firstName: 'Ada' });
    expect(toast.success).toHaveBeenCalledWith('Welcome to Varnel! Engines is ready.');

    await act(async () => vi.advanceTimersByTime(2499));
    expect(where().path).toBe('/onboarding/loading');
    await act(async () => vi.advanceTimersByTime(1));
    expect(where().path).toBe('/add-project');
  });

  it('shows the reference of a failure and returns to the workspace step without name or currency', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(callService).mockRejectedValue(
      new EdgeFunctionError(
        'Could not save your workspace',
        'ERR-abcd1234',
        500,
        'upload-onboarding-docs',
      ),
    );
    await act(async () => {
      renderRoutes(pages, { at: { pathname: '/onboarding/loading', state: handover } });
    });
    expect(toast.error).toHaveBeenCalledWith('Could not save your workspace (Ref: ERR-abcd1234)');
    expect(callService).toHaveBeenCalledTimes(1);

    await act(async () => vi.advanceTimersByTime(3000));
    expect(where().path).toBe('/onboarding/workspace');
    expect(where().state).toEqual(accepted);
  });

  it('carries on when the welcome e-mail fails, with a warning', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(callService).mockImplementation(async (name) => {
      if (name === 'send-welcome-email') throw new Error('mailer down');
      return { success: true };
    });
    await act(async () => {
      renderRoutes(pages, { at: { pathname: '/onboarding/loading', state: handover } });
    });
    expect(toast.warning).toHaveBeenCalledWith(
      "Welcome email couldn't be sent — you can continue normally.",
    );
    await act(async () => vi.advanceTimersByTime(2500));
    expect(where().path).toBe('/add-project');
  });
});
