import { useState, type ReactNode } from 'react';
import { Eye, EyeOff, Loader2 } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import { cn } from '@/lib/utils';
import { TestVerdict, type ConnectionChecks } from './useConnectionChecks';

/** A label over its control and whatever belongs to it. */
export function WizardField({
  label,
  htmlFor,
  className,
  children,
}: {
  label: ReactNode;
  htmlFor: string;
  className?: string;
  children: ReactNode;
}) {
  return (
    <div className={cn('space-y-2', className)}>
      <Label htmlFor={htmlFor}>{label}</Label>
      {children}
    </div>
  );
}

interface InputProps {
  id: string;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  required?: boolean;
  className?: string;
}

/** A hidden input with an eye button; the browser must not offer to remember what it holds. */
export function SecretInput({ onChange, className, ...props }: InputProps) {
  const [shown, setShown] = useState(false);
  return (
    <div className="relative">
      <Input
        {...props}
        type={shown ? 'text' : 'password'}
        onChange={(e) => onChange(e.target.value)}
        autoComplete="off"
        className={cn('pr-10', className)}
      />
      <button
        type="button"
        aria-label={shown ? 'Hide' : 'Show'}
        onClick={() => setShown((s) => !s)}
        className="absolute inset-y-0 right-0 flex w-10 items-center justify-center text-muted-foreground"
      >
        {shown ? <EyeOff className="h-4 w-4" /> : <Eye className="h-4 w-4" />}
      </button>
    </div>
  );
}

/** A labelled text input; `secret` hides what is typed. Children follow the hint. */
export function TextField({
  label,
  hint,
  secret,
  type,
  children,
  onChange,
  ...input
}: InputProps & {
  label: ReactNode;
  hint?: ReactNode;
  secret?: boolean;
  type?: 'number';
  children?: ReactNode;
}) {
  return (
    <WizardField label={label} htmlFor={input.id}>
      {secret ? (
        <SecretInput {...input} onChange={onChange} />
      ) : (
        <Input {...input} type={type} onChange={(e) => onChange(e.target.value)} />
      )}
      {hint && <p className="text-xs text-muted-foreground">{hint}</p>}
      {children}
    </WizardField>
  );
}

/** The list a "Fetch Databases" click found; choosing one fills the database. */
export function DatabaseSelect({
  id,
  databases,
  onChange,
}: {
  id: string;
  databases: readonly string[];
  onChange: (database: string) => void;
}) {
  return (
    <WizardField label="Select Database" htmlFor={id}>
      <select
        id={id}
        className="h-9 w-full rounded-md border bg-background px-2 text-sm"
        value=""
        onChange={(e) => onChange(e.target.value)}
      >
        <option value="" disabled>
          Select a database
        </option>
        {databases.map((d) => (
          <option key={d} value={d}>
            {d}
          </option>
        ))}
      </select>
    </WizardField>
  );
}

/**
 * The Test / Fetch Databases row of the providers that can list their databases. "Fetch
 * Databases" is offered until a database is chosen.
 */
export function DatabaseActions({
  checks,
  canTest,
  canFetch,
  chosen,
  onTest,
  onFetch,
}: {
  checks: ConnectionChecks;
  canTest: boolean;
  canFetch: boolean;
  chosen: boolean;
  onTest: () => void;
  onFetch: () => void;
}) {
  return (
    <div className="flex flex-wrap items-center gap-3">
      <Button
        type="button"
        variant="outline"
        disabled={!canTest || checks.testing}
        onClick={onTest}
      >
        Test Connection
      </Button>
      {!chosen && (
        <Button
          type="button"
          variant="outline"
          disabled={!canFetch || checks.fetching}
          onClick={onFetch}
        >
          {checks.fetching && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}Fetch Databases
        </Button>
      )}
      <TestVerdict outcome={checks.outcome} ok=" Connected" failed="Failed" />
    </div>
  );
}
