import { LabeledInput } from '@/components/LabeledInput';
import { Button } from '@/components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '@/components/ui/dialog';
import { newAuthUserError } from './authUsers';
import { useCreateAuthUserForm } from './useCreateAuthUserForm';

/** Creates one e-mail/password user; the hook refreshes the user list and count on success. */
export function CreateAuthUserDialog({
  projectId,
  open,
  onOpenChange,
}: {
  projectId: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const { form, set, submit, pending } = useCreateAuthUserForm(projectId, {
    problem: (f) => newAuthUserError(f.email, f.password),
    successText: 'User created successfully!',
    onCreated: () => onOpenChange(false),
  });

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <form
          noValidate
          className="grid gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <DialogHeader>
            <DialogTitle>Create New Authentication User</DialogTitle>
            <DialogDescription>
              Add a new user to your Firebase Authentication system. Users will be saved to the
              database.
            </DialogDescription>
          </DialogHeader>
          <LabeledInput
            id="auth-user-email"
            label="Email Address"
            type="email"
            autoComplete="off"
            value={form.email}
            onChange={set('email')}
          />
          <div className="grid gap-1">
            <LabeledInput
              id="auth-user-password"
              label="Password"
              type="password"
              autoComplete="new-password"
              placeholder="••••••••"
              value={form.password}
              onChange={set('password')}
            />
            <p className="text-xs text-muted-foreground">Minimum 6 characters</p>
          </div>
          <LabeledInput
            id="auth-user-name"
            label="Display Name (Optional)"
            placeholder="John Doe"
            value={form.displayName}
            onChange={set('displayName')}
          />
          <DialogFooter>
            <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
              Cancel
            </Button>
            <Button type="submit" disabled={pending}>
              {pending ? 'Creating...' : 'Create User'}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
