import { Button } from '@/components/ui/button';
import { Textarea } from '@/components/ui/textarea';
import { useFirebaseValidateConnection } from '@/backend/proxies';
import { cn } from '@/lib/utils';
import type { ServiceAccountParse } from '../rules';
import { WizardField } from './WizardField';
import { TestVerdict } from './useConnectionChecks';
import type { SectionProps } from './sectionProps';

export function FirebaseFields({
  form,
  update,
  checks,
  parsed,
}: SectionProps & { parsed: ServiceAccountParse }) {
  const { account, error } = parsed;
  const validate = useFirebaseValidateConnection();
  const testFirebase = () =>
    checks.test(
      () => (account ? null : 'Please paste valid service account JSON first'),
      () => validate.mutateAsync({ serviceAccount: account }),
      'Firebase connection successful!',
      'Firebase connection failed',
    );

  return (
    <WizardField
      label="Firebase Service Account"
      htmlFor="service-account"
      className="rounded-lg border p-4"
    >
      <Textarea
        id="service-account"
        rows={8}
        value={form.accountText}
        onChange={(e) => {
          update({ accountText: e.target.value });
          checks.reset();
        }}
        placeholder={'{\n  "type": "service_account",\n  "project_id": "your-project"'}
        className={cn(
          'font-mono text-xs',
          error ? 'border-destructive' : account ? 'border-green-500' : undefined,
        )}
      />
      {error && <p className="text-sm text-destructive">{error}</p>}
      <div className="flex items-center gap-3">
        <Button
          type="button"
          variant="outline"
          disabled={!account || checks.testing}
          onClick={() => void testFirebase()}
        >
          Test
        </Button>
        <TestVerdict outcome={checks.outcome} ok="✓ Connected" failed="✗ Failed" />
      </div>
    </WizardField>
  );
}
