import type { ReactNode } from 'react';
import { ArrowRight, Cable, Sparkles } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Card } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import { Spinner } from '@/components/ui/spinner';
import { cn } from '@/lib/utils';
import type { EntityDraft, TrackingMode } from './data/types';

type TextField = Exclude<keyof EntityDraft, 'tracking_mode'>;

const FIELDS: Array<{ name: TextField; label: string; placeholder: string }> = [
  { name: 'table_name', label: 'Table Name', placeholder: 'e.g., auth.users or profiles' },
  { name: 'primary_key_column', label: 'Primary Key Column', placeholder: 'e.g., id' },
  {
    name: 'display_column',
    label: 'Display Name Column (Optional)',
    placeholder: 'e.g., email or full_name',
  },
  { name: 'avatar_column', label: 'Avatar URL Column (Optional)', placeholder: 'e.g., avatar_url' },
];

export function BaseTableStep({
  draft,
  onChange,
  onNext,
}: {
  draft: EntityDraft;
  onChange: (draft: EntityDraft) => void;
  onNext: () => void;
}) {
  return (
    <Card className="grid gap-4 p-6">
      <div>
        <h2 className="text-lg font-semibold">1. Base User Table</h2>
        <p className="text-sm text-muted-foreground">
          What table stores your primary user accounts?
        </p>
      </div>
      <div className="grid gap-4 sm:grid-cols-2">
        {FIELDS.map((f) => (
          <div key={f.name} className="grid gap-1.5">
            <Label htmlFor={`user360-${f.name}`}>{f.label}</Label>
            <Input
              id={`user360-${f.name}`}
              placeholder={f.placeholder}
              value={draft[f.name]}
              onChange={(e) => onChange({ ...draft, [f.name]: e.target.value })}
            />
          </div>
        ))}
      </div>
      <div className="flex justify-end">
        <Button onClick={onNext}>
          Next Step <ArrowRight />
        </Button>
      </div>
    </Card>
  );
}

const MODES: Array<{ mode: TrackingMode; title: string; text: ReactNode; icon: typeof Sparkles }> =
  [
    {
      mode: 'auto',
      title: 'Auto Discovery (Recommended)',
      icon: Sparkles,
      text: (
        <>
          Zero config! We will dynamically scan your schema for columns like <code>user_id</code> or{' '}
          <code>owner_id</code> and automatically generate tabs for every connected record in
          real-time.
        </>
      ),
    },
    {
      mode: 'manual',
      title: 'Manual Configuration',
      icon: Cable,
      text: 'Explicitly define which tables map to users via foreign keys. Best if your database uses non-standard column names or you only want to expose specific data tabs.',
    },
  ];

export function DiscoveryModeStep({
  mode,
  saving,
  onMode,
  onBack,
  onSave,
}: {
  mode: TrackingMode;
  saving: boolean;
  onMode: (mode: TrackingMode) => void;
  onBack: () => void;
  onSave: () => void;
}) {
  return (
    <Card className="grid gap-4 p-6">
      <div>
        <h2 className="text-lg font-semibold">2. Discovery Mode</h2>
        <p className="text-sm text-muted-foreground">
          How should we find related data (orders, messages, posts, etc)?
        </p>
      </div>
      <div className="grid gap-3 sm:grid-cols-2" role="radiogroup" aria-label="Discovery mode">
        {MODES.map(({ mode: m, title, text, icon: Icon }) => (
          <button
            key={m}
            type="button"
            role="radio"
            aria-checked={mode === m}
            onClick={() => onMode(m)}
            className={cn(
              'grid gap-2 rounded-lg border-2 p-4 text-left transition-colors',
              mode === m ? 'border-primary bg-primary/5' : 'border-border hover:bg-muted/50',
            )}
          >
            <span className="flex items-center gap-2 font-medium">
              <Icon className="size-4" aria-hidden /> {title}
            </span>
            <span className="text-sm text-muted-foreground">{text}</span>
          </button>
        ))}
      </div>
      <div className="flex justify-between">
        <Button variant="outline" onClick={onBack}>
          Back
        </Button>
        <Button onClick={onSave} disabled={saving}>
          {saving && <Spinner className="size-4" label="Saving" />} Save Configuration
        </Button>
      </div>
    </Card>
  );
}
