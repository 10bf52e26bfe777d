import { useState, type FormEvent } from 'react';
import { toast } from '@/components/ui/use-toast';
import { LabeledInput } from '@/components/LabeledInput';
import { updatePassword } from '../data/password';

/**
 * State and submit of a form that sets the signed-in user's password: the page's own checks
 * first, then the change; `failure` names the error when the backend gives no message.
 */
export function usePasswordForm({
  problem,
  success,
  failure,
  onDone,
}: {
  problem: (password: string, confirmation: string) => string | null;
  success: string;
  failure: (error: unknown) => string;
  onDone: () => void;
}) {
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const reason = problem(password, confirmation);
    if (reason) {
      toast.error(reason);
      return;
    }
    setBusy(true);
    try {
      await updatePassword(password);
      toast.success(success);
      onDone();
    } catch (error) {
      toast.error((error instanceof Error && error.message) || failure(error));
    } finally {
      setBusy(false);
    }
  };

  return { busy, submit, fields: { password, confirmation, setPassword, setConfirmation } };
}

export type PasswordFieldState = ReturnType<typeof usePasswordForm>['fields'];

/** A new password and its confirmation. */
export function PasswordFields({
  id,
  confirmId,
  label,
  fields,
}: {
  id: string;
  confirmId: string;
  label: string;
  fields: PasswordFieldState;
}) {
  return (
    <>
      <LabeledInput
        id={id}
        label={label}
        type="password"
        autoComplete="new-password"
        value={fields.password}
        onChange={(e) => fields.setPassword(e.target.value)}
      />
      <LabeledInput
        id={confirmId}
        label="Confirm Password"
        type="password"
        autoComplete="new-password"
        value={fields.confirmation}
        onChange={(e) => fields.setConfirmation(e.target.value)}
      />
    </>
  );
}
