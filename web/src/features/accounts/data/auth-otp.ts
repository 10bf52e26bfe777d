import { useMutation } from '@tanstack/react-query';
import { callService } from '@/backend/callService';

export const INVALID_OTP_MESSAGE = 'Invalid OTP code';

interface VerifyAnswer {
  success?: boolean;
  error?: string;
}

/** Sends a six-digit sign-up code to the address; called before any session exists. */
export async function sendAuthOtp(email: string): Promise<void> {
  await callService('send-auth-otp', { email }, { requireAuth: false });
}

/** Checks a sign-up code; fails with the backend's reason when the code is not accepted. */
export async function verifyAuthOtp(email: string, otpCode: string): Promise<void> {
  const answer = await callService<VerifyAnswer | null>(
    'verify-auth-otp',
    { email, otpCode },
    { requireAuth: false },
  );
  if (answer?.success !== true) throw new Error(answer?.error || INVALID_OTP_MESSAGE);
}

export function useSendAuthOtp() {
  return useMutation({ mutationFn: (email: string) => sendAuthOtp(email) });
}

export function useVerifyAuthOtp() {
  return useMutation({
    mutationFn: ({ email, otpCode }: { email: string; otpCode: string }) =>
      verifyAuthOtp(email, otpCode),
  });
}
