import { useState, type FormEvent } from 'react';
import { Link } from 'react-router-dom';
import { ArrowLeft } from 'lucide-react';
import { toast } from 'sonner';
import { usePageMeta } from '@/app/layout/usePageMeta';
import { Button } from '@/components/ui/button';
import { feedbackRow, useFeedback, type ContactAnswer, type FeedbackType } from '../data/feedback';
import { AuthFrame } from '../frame/AuthFrame';
import { ContactQuestion, FeedbackText, FeedbackTypeButtons } from './FeedbackFields';
import {
  FEEDBACK_EMPTY,
  FEEDBACK_FAILED,
  FEEDBACK_THANKS,
  feedbackKind,
  feedbackTitle,
} from './feedbackText';

/** The public feedback page, reachable without an account. */
export function FeedbackPage() {
  const submitFeedback = useFeedback();
  const [type, setType] = useState<FeedbackType | null>(null);
  const [text, setText] = useState('');
  const [contact, setContact] = useState<ContactAnswer>('yes');
  const kind = feedbackKind(type);

  usePageMeta(
    'Provide Feedback',
    'Help us improve Varnel by sharing your thoughts, reporting problems, or making suggestions.',
  );

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!type) return;
    if (!text.trim()) {
      toast.error(FEEDBACK_EMPTY);
      return;
    }
    try {
      await submitFeedback.mutateAsync(
        feedbackRow({
          type,
          content: text,
          contact,
          userEmail: 'auth-gateway-user',
          projectId: null,
        }),
      );
      toast.success(FEEDBACK_THANKS);
      setType(null);
      setText('');
    } catch {
      toast.error(FEEDBACK_FAILED);
    }
  };

  return (
    <AuthFrame>
      <div className="w-full max-w-lg">
        <Link
          to="/login"
          className="mb-6 inline-flex items-center gap-1.5 text-sm font-medium text-muted-foreground hover:text-foreground"
        >
          <ArrowLeft className="size-4" aria-hidden="true" />
          Back to login
        </Link>
        <div className="mb-6">
          <p className="text-xs font-semibold tracking-wider text-primary uppercase">
            User Experience Program
          </p>
          <h1 className="mt-1 text-2xl font-bold tracking-tight">{feedbackTitle(type)}</h1>
        </div>

        {!kind ? (
          <div className="space-y-3">
            <p className="text-sm text-muted-foreground">How can we help you today?</p>
            <FeedbackTypeButtons onChoose={setType} />
          </div>
        ) : (
          <form onSubmit={submit} className="space-y-5">
            <Button variant="link" className="h-auto p-0" onClick={() => setType(null)}>
              Change category
            </Button>
            <FeedbackText id="feedback-page-text" kind={kind} value={text} onChange={setText} />
            <ContactQuestion name="feedback-page-contact" value={contact} onChange={setContact} />
            <p className="text-xs text-muted-foreground">
              Your feedback will be used to improve Varnel. By submitting, you agree to our{' '}
              <Link to="/privacy" className="font-medium text-primary hover:underline">
                Privacy Policy
              </Link>
              .
            </p>
            <Button type="submit" className="w-full" disabled={submitFeedback.isPending}>
              {submitFeedback.isPending ? 'Submitting...' : 'Submit Feedback'}
            </Button>
          </form>
        )}
      </div>
    </AuthFrame>
  );
}
