import { LabeledInput } from '@/components/LabeledInput';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { useCreateAuthUserForm } from '../firebase/useCreateAuthUserForm';
import { firebaseUserFormProblem } from './userRules';

/**
 * "Create Firebase Auth User": e-mail and password required, no password rule of its own (the
 * backend answers Firebase's). E-mail and display name go trimmed; the password as typed.
 */
export function CreateFirebaseUserDialog({
  projectId,
  open,
  onOpenChange,
}: {
  projectId: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const { form, set, submit, pending } = useCreateAuthUserForm(projectId, {
    problem: (f) => firebaseUserFormProblem(f.email, f.password),
    prepare: (f) => ({ ...f, email: f.email.trim(), displayName: f.displayName.trim() }),
    successText: 'User created successfully',
    onCreated: () => onOpenChange(false),
  });

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent aria-describedby={undefined}>
        <form
          noValidate
          className="grid gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <DialogHeader>
            <DialogTitle>Create Firebase Auth User</DialogTitle>
          </DialogHeader>
          <LabeledInput
            id="firebase-user-email"
            label="Email *"
            type="email"
            autoComplete="off"
            value={form.email}
            onChange={set('email')}
          />
          <LabeledInput
            id="firebase-user-password"
            label="Password *"
            type="password"
            autoComplete="new-password"
            placeholder="Minimum 6 characters"
            value={form.password}
            onChange={set('password')}
          />
          <LabeledInput
            id="firebase-user-name"
            label="Display Name"
            placeholder="John Doe"
            value={form.displayName}
            onChange={set('displayName')}
          />
          <Button type="submit" className="w-full" disabled={pending}>
            {pending ? 'Creating…' : 'Create User'}
          </Button>
        </form>
      </DialogContent>
    </Dialog>
  );
}
