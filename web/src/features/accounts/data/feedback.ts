import { useMutation } from '@tanstack/react-query';
import { backend } from '@/backend/client';

export type FeedbackType = 'compliment' | 'problem' | 'suggestion';
export type ContactAnswer = 'yes' | 'no';

export interface FeedbackRow {
  type: FeedbackType;
  content: string;
  contact_allowed: boolean;
  user_email: string;
  project_id: string | null;
}

/** The stored row for a submission; absent e-mail and project become "anonymous" and null. */
export function feedbackRow(input: {
  type: FeedbackType;
  content: string;
  contact: ContactAnswer;
  userEmail?: string | null;
  projectId?: string | null;
}): FeedbackRow {
  return {
    type: input.type,
    content: input.content.trim(),
    contact_allowed: input.contact === 'yes',
    user_email: input.userEmail || 'anonymous',
    project_id: input.projectId || null,
  };
}

/**
 * Stores one feedback row. A refused insert is a failure: thanking the user for feedback that
 * was never stored would lose it silently.
 */
export async function insertFeedback(row: FeedbackRow): Promise<void> {
  const { error } = await backend.from('feedbacks').insert(row);
  if (error) {
    console.error('Feedback insertion failed', error);
    throw error;
  }
}

export function useFeedback() {
  return useMutation({ mutationFn: insertFeedback });
}
