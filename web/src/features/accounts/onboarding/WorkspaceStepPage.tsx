import { useState, type FormEvent } from 'react';
import { Navigate, useLocation, useNavigate } from 'react-router-dom';
import { Building2 } from 'lucide-react';
import { toast } from '@/components/ui/use-toast';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { LabeledInput } from '@/components/LabeledInput';
import { Button } from '@/components/ui/button';
import { Label } from '@/components/ui/label';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import { cn } from '@/lib/utils';
import { AuthFrame } from '../frame/AuthFrame';
import { hasBothAcceptances, ONBOARDING_CURRENCIES, readHandover } from './handover';

/** Onboarding step 3: name the workspace and choose its currency. */
export function WorkspaceStepPage() {
  const { state } = useLocation();
  const navigate = useNavigate();
  const [workspaceName, setWorkspaceName] = useState('');
  const [baseCurrency, setBaseCurrency] = useState('USD');
  const [busy, setBusy] = useState(false);

  usePageMeta(
    'Workspace Setup',
    'Personalize your workspace to get started.',
    'onboarding, workspace, setup, varnel',
  );

  if (!hasBothAcceptances(state)) return <Navigate to="/onboarding/terms" replace />;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!workspaceName.trim()) {
      toast.error('Please enter a workspace name');
      return;
    }
    setBusy(true);
    navigate('/onboarding/loading', {
      state: { ...readHandover(state), workspaceName, baseCurrency },
    });
  };

  return (
    <AuthFrame>
      <form onSubmit={submit} className="w-full max-w-md">
        <span className="mx-auto mb-4 flex size-12 items-center justify-center rounded-full bg-primary/10 text-primary">
          <Building2 className="size-6" aria-hidden="true" />
        </span>
        <div className="mb-6 text-center">
          <h1 className="text-2xl font-bold tracking-tight">Name your workspace</h1>
          <p className="mt-1 text-sm text-muted-foreground">
            This is how your workspace will appear to you and your team. You can change this later.
          </p>
        </div>
        <div className="space-y-4">
          <LabeledInput
            id="workspace-name"
            label="Workspace Name"
            placeholder="Acme Corp"
            autoFocus
            value={workspaceName}
            onChange={(e) => setWorkspaceName(e.target.value)}
          />
          <div className="space-y-1.5">
            <Label htmlFor="base-currency">Base Currency</Label>
            <Select value={baseCurrency} onValueChange={setBaseCurrency}>
              <SelectTrigger id="base-currency">
                <SelectValue placeholder="Select currency" />
              </SelectTrigger>
              <SelectContent>
                {ONBOARDING_CURRENCIES.map((currency) => (
                  <SelectItem key={currency.code} value={currency.code}>
                    {currency.label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
            <p className="text-xs text-muted-foreground">
              Used for financial aggregation across all your connected projects.
            </p>
          </div>
          <Button type="submit" className="w-full" disabled={busy}>
            {busy ? 'Setting up...' : 'Continue to Workspace'}
          </Button>
        </div>
        <div className="mt-8 flex justify-center gap-2" aria-label="Step 3 of 3">
          {[0, 1, 2].map((dot) => (
            <span
              key={dot}
              className={cn(
                'size-2 rounded-full',
                dot === 2 ? 'bg-primary' : 'bg-muted-foreground/25',
              )}
            />
          ))}
        </div>
      </form>
    </AuthFrame>
  );
}
