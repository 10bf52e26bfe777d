import type { FeedbackType } from '../data/feedback';

export interface FeedbackKind {
  type: FeedbackType;
  /** The type button and the step-2 title. */
  title: string;
  label: string;
  placeholder: string;
}

const PRIVATE_NOTE = 'Please do not include any private or sensitive information.';

export const FEEDBACK_KINDS: readonly FeedbackKind[] = [
  {
    type: 'compliment',
    title: 'Give a compliment',
    label: 'What did you like? ',
    placeholder: `What did you like? ${PRIVATE_NOTE}`,
  },
  {
    type: 'problem',
    title: 'Report a problem',
    label: 'What did you dislike? ',
    placeholder: `What did you dislike or what went wrong? ${PRIVATE_NOTE}`,
  },
  {
    type: 'suggestion',
    title: 'Make a suggestion',
    label: 'What is your suggestion? ',
    placeholder: `What could we improve? ${PRIVATE_NOTE}`,
  },
];

export function feedbackKind(type: FeedbackType | null): FeedbackKind | null {
  return FEEDBACK_KINDS.find((kind) => kind.type === type) ?? null;
}

/** Step 1 asks for the kind; step 2 is titled by it. */
export function feedbackTitle(type: FeedbackType | null): string {
  return feedbackKind(type)?.title ?? 'Submit feedback';
}

export const FEEDBACK_THANKS = 'Thank you! Your feedback has been submitted.';
export const FEEDBACK_FAILED = 'Failed to submit feedback';
export const FEEDBACK_EMPTY = 'Please enter your feedback.';
