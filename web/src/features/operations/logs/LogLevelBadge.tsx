import { Badge } from '@/components/ui/badge';
import { levelTone } from './logFilters';

const TONE_VARIANT = { error: 'destructive', warning: 'warning', normal: 'success' } as const;

/** The level as stored (INFO when empty), coloured by its upper-cased value. */
export function LogLevelBadge({ level }: { level: string | null | undefined }) {
  const tone = levelTone(level);
  return (
    <Badge variant={TONE_VARIANT[tone]} data-tone={tone}>
      {level || 'INFO'}
    </Badge>
  );
}
