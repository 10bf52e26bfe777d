import { useState } from 'react';
import { act, fireEvent, screen } from '@testing-library/react';
import { toast } from '@/components/ui/use-toast';
import { feedbackRow } from '../data/feedback';
import { bodiesSentTo, renderRoutes, stubBackend } from '../testing';
import { FeedbackDialog } from './FeedbackDialog';
import { FeedbackPage } from './FeedbackPage';

vi.mock('@/components/ui/use-toast', () => ({
  toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), warning: vi.fn() }),
}));

// Whole pages render in jsdom; on a machine shared with builds that can take seconds.
vi.setConfig({ testTimeout: 20_000 });

beforeEach(() => vi.clearAllMocks());
afterEach(() => vi.unstubAllGlobals());

it.each([
  [
    { type: 'problem', content: ' Broken ', contact: 'yes', userEmail: 'a@b.c', projectId: 'p1' },
    {
      type: 'problem',
      content: 'Broken',
      contact_allowed: true,
      user_email: 'a@b.c',
      project_id: 'p1',
    },
  ],
  [
    { type: 'compliment', content: 'Nice', contact: 'no' },
    {
      type: 'compliment',
      content: 'Nice',
      contact_allowed: false,
      user_email: 'anonymous',
      project_id: null,
    },
  ],
] as const)('stores %j as %j', (input, row) => {
  expect(feedbackRow(input)).toEqual(row);
});

function DialogHarness() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        open feedback
      </button>
      <FeedbackDialog
        open={open}
        onOpenChange={setOpen}
        userEmail="ada@example.com"
        projectId="p1"
      />
    </>
  );
}

async function writeProblem(text: string) {
  fireEvent.click(screen.getByRole('button', { name: 'Report a problem' }));
  fireEvent.change(screen.getByLabelText(/What did you dislike/), { target: { value: text } });
}

describe('FeedbackDialog', () => {
  it('keeps the dialog and the text when the insert is refused', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    stubBackend({
      '/rest/v1/feedbacks': () => [
        404,
        { code: '42P01', message: 'relation "feedbacks" does not exist' },
      ],
    });
    renderRoutes({ '/': <DialogHarness /> }, { at: '/' });
    fireEvent.click(screen.getByText('open feedback'));
    await writeProblem('The export button does nothing');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Submit' })));

    expect(toast.error).toHaveBeenCalledWith('Failed to submit feedback');
    expect(toast.success).not.toHaveBeenCalled();
    expect(screen.getByLabelText(/What did you dislike/)).toHaveValue(
      'The export button does nothing',
    );
  });

  it('stores the feedback, thanks the user, and starts afresh on the next opening', async () => {
    const fetchMock = stubBackend({ '/rest/v1/feedbacks': () => [201, undefined] });
    renderRoutes({ '/': <DialogHarness /> }, { at: '/' });
    fireEvent.click(screen.getByText('open feedback'));
    expect(screen.getByRole('button', { name: 'Submit' })).toBeDisabled();
    await writeProblem('Slow');
    fireEvent.click(screen.getByLabelText("No, don't contact me"));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Submit' })));

    expect(bodiesSentTo(fetchMock, '/rest/v1/feedbacks')).toEqual([
      {
        type: 'problem',
        content: 'Slow',
        contact_allowed: false,
        user_email: 'ada@example.com',
        project_id: 'p1',
      },
    ]);
    expect(toast.success).toHaveBeenCalledWith('Thank you! Your feedback has been submitted.');
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.click(screen.getByText('open feedback'));
    expect(screen.getByText('Classify your feedback')).toBeInTheDocument();
  });
});

describe('feedback page', () => {
  it('files public feedback as the sign-in gateway and returns to the first step', async () => {
    const fetchMock = stubBackend({ '/rest/v1/feedbacks': () => [201, undefined] });
    renderRoutes({ '/feedback': <FeedbackPage /> }, { at: '/feedback' });
    fireEvent.click(screen.getByRole('button', { name: 'Make a suggestion' }));
    fireEvent.change(screen.getByLabelText(/What is your suggestion/), {
      target: { value: 'Dark mode' },
    });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Submit Feedback' })));

    expect(bodiesSentTo(fetchMock, '/rest/v1/feedbacks')).toEqual([
      {
        type: 'suggestion',
        content: 'Dark mode',
        contact_allowed: true,
        user_email: 'auth-gateway-user',
        project_id: null,
      },
    ]);
    expect(screen.getByText('How can we help you today?')).toBeInTheDocument();
  });
});
