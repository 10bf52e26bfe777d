import { Badge } from '@/components/ui/badge';
import { cn } from '@/lib/utils';
import { PROVIDER_TONE_CLASS, providerBadge } from './providerBadges';

/** One badge per sign-in provider of a user; "none" when it has none. */
export function ProviderBadges({ providers }: { providers: readonly { provider_id: string }[] }) {
  if (providers.length === 0) return <span className="text-xs text-muted-foreground">none</span>;
  return (
    <div className="flex gap-1">
      {providers.map(({ provider_id }, i) => {
        const badge = providerBadge(provider_id);
        return (
          <Badge
            key={`${provider_id}-${i}`}
            variant="outline"
            className={cn(PROVIDER_TONE_CLASS[badge.tone])}
          >
            {badge.label}
          </Badge>
        );
      })}
    </div>
  );
}
