import { Globe, Lock } from 'lucide-react';
import { Badge } from '@/components/ui/badge';

/** "Public" (globe) or "Private" (lock) for a bucket. */
export function AccessBadge({ isPublic }: { isPublic: boolean }) {
  return isPublic ? (
    <Badge variant="secondary">
      <Globe aria-hidden /> Public
    </Badge>
  ) : (
    <Badge variant="outline">
      <Lock aria-hidden /> Private
    </Badge>
  );
}

/** The dashed card an empty list shows. */
export function DashedNote({ text }: { text: string }) {
  return (
    <div className="rounded-lg border border-dashed p-10 text-center text-sm text-muted-foreground">
      {text}
    </div>
  );
}
