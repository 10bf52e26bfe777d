import { useState, type FormEvent } from 'react';
import { toast } from '@/components/ui/use-toast';
import { feedbackRow, useFeedback, type ContactAnswer, type FeedbackType } from '../data/feedback';
import { FEEDBACK_EMPTY, FEEDBACK_FAILED, FEEDBACK_THANKS, feedbackKind } from './feedbackText';

/**
 * The feedback form's choices and its submission, shared by the dialog and the public page;
 * `onSent` runs after a stored submission has been thanked for.
 */
export function useFeedbackForm({
  userEmail,
  projectId,
  onSent,
}: {
  userEmail?: string | null;
  projectId?: string | null;
  onSent: () => void;
}) {
  const submitFeedback = useFeedback();
  const [type, setType] = useState<FeedbackType | null>(null);
  const [text, setText] = useState('');
  const [contact, setContact] = useState<ContactAnswer>('yes');

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!type) return;
    if (!text.trim()) {
      toast.error(FEEDBACK_EMPTY);
      return;
    }
    try {
      await submitFeedback.mutateAsync(
        feedbackRow({ type, content: text, contact, userEmail, projectId }),
      );
      toast.success(FEEDBACK_THANKS);
      onSent();
    } catch {
      toast.error(FEEDBACK_FAILED);
    }
  };

  return {
    type,
    setType,
    text,
    setText,
    contact,
    setContact,
    kind: feedbackKind(type),
    pending: submitFeedback.isPending,
    submit,
  };
}
