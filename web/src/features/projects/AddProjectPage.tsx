import { useMemo, useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router-dom';
import { ArrowLeft, Loader2 } from 'lucide-react';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui/card';
import { cn } from '@/lib/utils';
import { assertNever, providerKind, type ProviderKindName } from './providerKinds';
import { parseServiceAccount, type ServiceAccountParse } from './rules';
import { FirebaseFields } from './wizard/FirebaseFields';
import { MongoFields } from './wizard/MongoFields';
import { MysqlFields } from './wizard/MysqlFields';
import { PostgresFields } from './wizard/PostgresFields';
import { ProviderPicker } from './wizard/ProviderPicker';
import { SupabaseFields } from './wizard/SupabaseFields';
import { TextField } from './wizard/WizardField';
import { fail } from './wizard/feedback';
import { EMPTY_FORM, formProblem, projectValues, type ConnectionForm } from './wizard/form';
import { useConnectionChecks } from './wizard/useConnectionChecks';
import { CreatingOverlay, useProjectCreation } from './wizard/useProjectCreation';
import type { SectionProps } from './wizard/sectionProps';

/** The credential fields of the chosen provider. */
function providerFields(
  provider: ProviderKindName,
  sections: SectionProps,
  parsed: ServiceAccountParse,
) {
  switch (provider) {
    case 'supabase':
      return <SupabaseFields form={sections.form} update={sections.update} />;
    case 'neon':
    case 'custom_postgres':
      return <PostgresFields provider={provider} {...sections} />;
    case 'firebase':
      return <FirebaseFields parsed={parsed} {...sections} />;
    case 'mongodb':
      return <MongoFields {...sections} />;
    case 'mysql':
      return <MysqlFields {...sections} />;
    default:
      return assertNever(provider);
  }
}

export function AddProjectPage() {
  usePageMeta(
    'Add Project',
    'Connect your database to Varnel. Supports Supabase, Neon, Firebase, MongoDB, MySQL, and custom PostgreSQL databases.',
  );
  const navigate = useNavigate();
  const [step, setStep] = useState<'provider' | 'config'>('provider');
  const [provider, setProvider] = useState<ProviderKindName>('supabase');
  const [form, setForm] = useState<ConnectionForm>(EMPTY_FORM);
  const update = (patch: Partial<ConnectionForm>) => setForm((f) => ({ ...f, ...patch }));
  const parsed = useMemo(() => parseServiceAccount(form.accountText), [form.accountText]);
  const checks = useConnectionChecks();
  const creation = useProjectCreation();
  const sections = { form, update, checks };

  const label = providerKind(provider).label || 'database';

  const choose = (value: ProviderKindName) => {
    setProvider(value);
    checks.reset();
    setStep('config');
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    const problem = formProblem(provider, form, parsed.account);
    if (problem) return fail(problem);
    void creation.submit(projectValues(provider, form, parsed.account));
  };

  return (
    <div className="mx-auto max-w-3xl space-y-6 p-6">
      <h1 className="sr-only">Add Project</h1>
      <div className="flex items-center justify-between">
        <Button variant="ghost" onClick={() => navigate('/')}>
          <ArrowLeft className="mr-2 h-4 w-4" /> Back to Dashboard
        </Button>
        <div className="text-sm text-muted-foreground">
          <span className={cn(step === 'provider' && 'font-semibold text-foreground')}>
            1. Select Provider
          </span>{' '}
          ›{' '}
          <span className={cn(step === 'config' && 'font-semibold text-foreground')}>
            2. Configure
          </span>
        </div>
      </div>

      {step === 'provider' ? (
        <ProviderPicker selected={provider} onChoose={choose} />
      ) : (
        <Card>
          <CardHeader>
            <CardTitle>Configure Connection</CardTitle>
            <CardDescription>
              Enter the credentials required to connect your {label} to Varnel.
            </CardDescription>
          </CardHeader>
          <CardContent>
            <form className="space-y-5" onSubmit={onSubmit}>
              <Button type="button" variant="outline" size="sm" onClick={() => setStep('provider')}>
                <ArrowLeft className="mr-2 h-4 w-4" /> Back
              </Button>
              <TextField
                label="Project Name"
                id="project-name"
                required
                value={form.name}
                onChange={(name) => update({ name })}
                placeholder={provider === 'neon' ? 'My Neon Database' : 'My Project'}
              />
              {providerFields(provider, sections, parsed)}

              <Button
                type="submit"
                className="w-full"
                disabled={creation.pending || creation.creating}
              >
                {creation.creating ? (
                  'Creating Project…'
                ) : creation.pending ? (
                  <>
                    <Loader2 className="mr-2 h-4 w-4 animate-spin" /> Connecting…
                  </>
                ) : (
                  'Connect Project'
                )}
              </Button>
            </form>
          </CardContent>
        </Card>
      )}

      {creation.creating && <CreatingOverlay created={creation.created} label={label} />}
    </div>
  );
}
