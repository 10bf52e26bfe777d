import { useState, type ChangeEvent } from 'react';
import { useFirebaseCreateAuthUser } from '@/backend/proxies';
import { toast } from '@/components/ui/use-toast';
import { errorText } from '@/features/projects/wizard/feedback';

export interface AuthUserForm {
  email: string;
  password: string;
  displayName: string;
}

const EMPTY: AuthUserForm = { email: '', password: '', displayName: '' };

/**
 * The state and submit of a create-user form: `problem` names what stops the form from being
 * sent, `prepare` shapes what is sent. On success the form clears and `onCreated` runs; on
 * failure what was typed stays so the user can correct it.
 */
export function useCreateAuthUserForm(
  projectId: string,
  {
    problem,
    prepare = (form) => form,
    successText,
    onCreated,
  }: {
    problem: (form: AuthUserForm) => string | null;
    prepare?: (form: AuthUserForm) => AuthUserForm;
    successText: string;
    onCreated: () => void;
  },
) {
  const [form, setForm] = useState(EMPTY);
  const create = useFirebaseCreateAuthUser(projectId);

  async function submit() {
    const sent = prepare(form);
    const reason = problem(sent);
    if (reason) {
      toast({ variant: 'destructive', title: reason });
      return;
    }
    try {
      await create.mutateAsync({
        email: sent.email,
        password: sent.password,
        ...(sent.displayName ? { displayName: sent.displayName } : {}),
      });
      toast({ title: successText });
      setForm(EMPTY);
      onCreated();
    } catch (error) {
      toast({ variant: 'destructive', title: errorText(error, 'Failed to create user') });
    }
  }

  const set = (key: keyof AuthUserForm) => (e: ChangeEvent<HTMLInputElement>) =>
    setForm((f) => ({ ...f, [key]: e.target.value }));

  return { form, set, submit, pending: create.isPending };
}
