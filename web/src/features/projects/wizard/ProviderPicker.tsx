import type { KeyboardEvent } from 'react';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui/card';
import { cn } from '@/lib/utils';
import { ProviderLogo } from '../ProviderLogo';
import type { ProviderKindName } from '../providerKinds';

const GUIDES_URL = import.meta.env.VITE_GUIDES_URL ?? 'https://docs.varnel.app';

interface CatalogueEntry {
  value: ProviderKindName;
  label: string;
  description: string;
  badge: string | null;
  accent: string;
}

const CATALOGUE: readonly CatalogueEntry[] = [
  {
    value: 'supabase',
    label: 'Supabase',
    description: 'Full Supabase project with Auth, Storage and Edge Functions',
    badge: null,
    accent: 'from-amber-500/15 border-amber-500',
  },
  {
    value: 'neon',
    label: 'Neon Database',
    description: 'Serverless Postgres by Neon — connect via connection string',
    badge: 'New',
    accent: 'from-purple-500/15 border-purple-500',
  },
  {
    value: 'firebase',
    label: 'Firebase',
    description: 'Firestore document database — connect via service account',
    badge: 'New',
    accent: 'from-orange-500/15 border-orange-500',
  },
  {
    value: 'mongodb',
    label: 'MongoDB',
    description: 'MongoDB Atlas or self-hosted — connect via connection string',
    badge: 'New',
    accent: 'from-green-500/15 border-green-500',
  },
  {
    value: 'mysql',
    label: 'MySQL',
    description: 'MySQL or MariaDB — connect via host, port, and credentials',
    badge: 'New',
    accent: 'from-blue-500/15 border-blue-500',
  },
  {
    value: 'custom_postgres',
    label: 'Custom Postgres',
    description: 'Any PostgreSQL database with a connection string',
    badge: null,
    accent: 'from-slate-500/15 border-slate-500',
  },
];

/** The wizard's first step: one row a provider; a click or Enter/Space on a row chooses it. */
export function ProviderPicker({
  selected,
  onChoose,
}: {
  selected: ProviderKindName;
  onChoose: (provider: ProviderKindName) => void;
}) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>Select Database Provider</CardTitle>
        <CardDescription>
          Choose the database provider you want to connect to Varnel.
        </CardDescription>
      </CardHeader>
      <CardContent className="space-y-3">
        {CATALOGUE.map((entry) => (
          <div
            key={entry.value}
            role="button"
            tabIndex={0}
            onClick={() => onChoose(entry.value)}
            onKeyDown={(e: KeyboardEvent) => {
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                onChoose(entry.value);
              }
            }}
            className={cn(
              'cursor-pointer rounded-lg border p-4 transition-colors hover:bg-muted/50',
              selected === entry.value && `bg-gradient-to-r to-transparent ${entry.accent}`,
            )}
          >
            <div className="flex items-center gap-2">
              <ProviderLogo provider={entry.value} size={18} />
              <span className="font-medium">{entry.label}</span>
              {entry.badge && (
                <span className="rounded bg-primary/15 px-1.5 text-xs text-primary">
                  {entry.badge}
                </span>
              )}
              <Button
                type="button"
                variant="ghost"
                size="sm"
                className="ml-auto"
                onClick={(e) => {
                  e.stopPropagation();
                  const guide = entry.value === 'custom_postgres' ? 'neon' : entry.value;
                  window.open(`${GUIDES_URL}/guides/${guide}.html`, '_blank', 'noopener');
                }}
              >
                View Guide
              </Button>
            </div>
            <p className="mt-1 text-sm text-muted-foreground">{entry.description}</p>
          </div>
        ))}
      </CardContent>
    </Card>
  );
}
