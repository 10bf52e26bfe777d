import { File, FileText, Film, Image } from 'lucide-react';
import type { FileKind } from './storageRules';

/** Picture, film, document (pdf and text) or a generic file. */
export function FileKindIcon({ kind }: { kind: FileKind }) {
  const className = 'size-4 shrink-0 text-muted-foreground';
  if (kind === 'image') return <Image className={className} aria-hidden />;
  if (kind === 'video') return <Film className={className} aria-hidden />;
  if (kind === 'pdf' || kind === 'text') return <FileText className={className} aria-hidden />;
  return <File className={className} aria-hidden />;
}
