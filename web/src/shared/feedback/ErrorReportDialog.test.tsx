import { afterEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { Toaster } from '@/shared/feedback/toaster';
import { ErrorReportDialog } from './ErrorReportDialog';

const USER = { id: 'user-7', email: 'grace@example.com', aud: 'authenticated' };

/** A signed-in session as the backend client keeps it in local storage. */
function storeSession() {
  const expiresAt = Math.floor(Date.now() / 1000) + 3600;
  localStorage.setItem(
    'sb-127-auth-token',
    JSON.stringify({
      access_token: 'access-token',
      refresh_token: 'refresh-token',
      token_type: 'bearer',
      expires_in: 3600,
      expires_at: expiresAt,
      user: USER,
    }),
  );
}

function stubInsert(status: number) {
  const fetchMock = vi.fn(
    async (_input: string | URL | Request, _init?: RequestInit) =>
      new Response(status === 201 ? null : JSON.stringify({ message: 'denied', code: '42501' }), {
        status,
        headers: { 'Content-Type': 'application/json' },
      }),
  );
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

afterEach(() => {
  localStorage.clear();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function openDialog(props: Parameters<typeof ErrorReportDialog>[0] = {}) {
  render(
    <>
      <ErrorReportDialog {...props} />
      <Toaster />
    </>,
  );
  fireEvent.click(screen.getByRole('button', { name: 'Report Error' }));
  return screen.getByRole('dialog', { name: 'Report an Error' });
}

describe('ErrorReportDialog', () => {
  it('needs a reference before it can be submitted', () => {
    const dialog = openDialog();
    const submit = within(dialog).getByRole('button', { name: 'Submit Report' });
    expect(submit).toBeDisabled();
    fireEvent.change(within(dialog).getByLabelText(/Error Reference/), {
      target: { value: '   ' },
    });
    expect(submit).toBeDisabled();
    fireEvent.change(within(dialog).getByLabelText(/Error Reference/), {
      target: { value: 'ERR-12345678' },
    });
    expect(submit).toBeEnabled();
  });

  it('stores the report with its context lines and confirms it', async () => {
    storeSession();
    const fetchMock = stubInsert(201);
    const onSubmitted = vi.fn();
    const dialog = openDialog({
      errorRef: 'ERR-a1b2c3d4',
      functionName: 'schema-sync',
      section: 'Explorer',
      page: 'Schema',
      userAction: 'Refresh schema',
      onSubmitted,
    });
    expect(within(dialog).getByText('Section: Explorer')).toBeInTheDocument();
    expect(within(dialog).getByText('Action: Refresh schema')).toBeInTheDocument();
    fireEvent.change(within(dialog).getByLabelText(/What happened/), {
      target: { value: '  It spun forever  ' },
    });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Submit Report' }));

    expect(await screen.findByText('Report Submitted')).toBeInTheDocument();
    expect(onSubmitted).toHaveBeenCalledOnce();
    expect(
      await screen.findByText(
        'Reference ERR-a1b2c3d4 has been reported. Our team will investigate.',
      ),
    ).toBeInTheDocument();

    const [url, init] = fetchMock.mock.calls.find(([u]) => String(u).includes('/rest/v1/'))!;
    expect(String(url)).toContain('/rest/v1/error_reports');
    expect(init?.method).toBe('POST');
    expect(JSON.parse(String(init?.body))).toEqual({
      user_id: 'user-7',
      error_ref: 'ERR-a1b2c3d4',
      function_name: 'schema-sync',
      description:
        'Section: Explorer\nPage: Schema\nUser action: Refresh schema\nUser notes: It spun forever',
    });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull(), { timeout: 2500 });
  });

  it('tells a signed-out user to log in and sends nothing', async () => {
    const fetchMock = stubInsert(201);
    const dialog = openDialog({ errorRef: 'ERR-a1b2c3d4' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Submit Report' }));
    expect(await screen.findByText('Please log in to submit an error report.')).toBeInTheDocument();
    expect(fetchMock.mock.calls.some(([u]) => String(u).includes('/rest/v1/'))).toBe(false);
    expect(screen.getByRole('dialog', { name: 'Report an Error' })).toBeInTheDocument();
  });

  it('keeps the dialog open when the backend refuses the report', async () => {
    storeSession();
    stubInsert(403);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const dialog = openDialog({ errorRef: 'ERR-a1b2c3d4' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Submit Report' }));
    expect(
      await screen.findByText('Could not submit your error report. Please try again.'),
    ).toBeInTheDocument();
    expect(error).toHaveBeenCalledWith('Failed to submit error report:', expect.anything());
    expect(screen.getByRole('dialog', { name: 'Report an Error' })).toBeInTheDocument();
    expect(screen.queryByText('Report Submitted')).toBeNull();
  });
});
