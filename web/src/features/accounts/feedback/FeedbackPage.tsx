import { Link } from 'react-router-dom';
import { ArrowLeft } from 'lucide-react';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { Button } from '@/components/ui/button';
import { AuthFrame } from '../frame/AuthFrame';
import { ContactQuestion, FeedbackText, FeedbackTypeButtons } from './FeedbackFields';
import { feedbackTitle } from './feedbackText';
import { useFeedbackForm } from './useFeedbackForm';

/** The public feedback page, reachable without an account. */
export function FeedbackPage() {
  const { type, setType, text, setText, contact, setContact, kind, pending, submit } =
    useFeedbackForm({
      userEmail: 'auth-gateway-user',
      projectId: null,
      onSent: () => {
        setType(null);
        setText('');
      },
    });

  usePageMeta(
    'Provide Feedback',
    'Help us improve Varnel by sharing your thoughts, reporting problems, or making suggestions.',
  );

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
            <Button type="submit" className="w-full" disabled={pending}>
              {pending ? 'Submitting...' : 'Submit Feedback'}
            </Button>
          </form>
        )}
      </div>
    </AuthFrame>
  );
}
