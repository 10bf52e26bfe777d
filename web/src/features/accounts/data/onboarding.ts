import { callService } from '@/backend/callService';

export interface OnboardingDocs {
  user_id: string;
  terms_doc: null;
  warning_doc: null;
  terms_accepted_at: string;
  warning_accepted_at: string;
  displayName: string;
  workspaceName: string;
  baseCurrency: string;
}

/** A bare `error` text in an answer is a failure like any other. */
function failOnErrorText(answer: unknown) {
  if (answer && typeof answer === 'object' && 'error' in answer) {
    const error = (answer as { error: unknown }).error;
    if (typeof error === 'string' && error) throw new Error(error);
  }
}

/** Records the acceptances and the workspace; the backend then marks onboarding complete. */
export async function uploadOnboardingDocs(body: OnboardingDocs): Promise<void> {
  failOnErrorText(await callService('upload-onboarding-docs', body));
}

export async function sendWelcomeEmail(body: { email: string; firstName?: string }) {
  failOnErrorText(await callService('send-welcome-email', body));
}

export interface AdminNotification {
  name: string;
  email: string;
  workspaceName: string;
  signupMethod: string;
  country: string;
}

export async function notifyAdmin(body: AdminNotification) {
  failOnErrorText(await callService('admin-notification', body));
}
