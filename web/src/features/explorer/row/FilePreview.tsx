import { ExternalLink } from 'lucide-react';
import { Dialog, DialogContent, DialogTitle } from '@/components/ui/dialog';
import { isImageText, isVideoText } from '../table-browser/cellDisplay';
import { DOCUMENT_EXTENSIONS, extensionOf } from './rowRules';
import { useFileText, type StoredFile } from './rowData';

function TextPreview({ projectId, file }: { projectId: string; file: StoredFile }) {
  const text = useFileText(projectId, file);
  const shown = text.isError ? 'Failed to load text content' : (text.data?.text ?? 'Loading...');
  return (
    <pre className="max-h-[60vh] overflow-auto rounded bg-muted p-3 text-xs whitespace-pre-wrap">
      {shown}
      {text.data?.truncated && '\n…'}
    </pre>
  );
}

/** What the dialog shows: an address, and for a stored file where it is stored. */
export interface PreviewTarget {
  url: string;
  file?: StoredFile;
}

/** Shows a file address by its kind, always with a link to open it outside. */
export function FilePreview({
  projectId,
  target,
  onClose,
}: {
  projectId: string;
  target: PreviewTarget | null;
  onClose: () => void;
}) {
  const url = target?.url ?? null;
  let body = null;
  if (url) {
    // A stored file's kind comes from its path: every signed storage address would look like an
    // image by the address rule.
    const name = target?.file?.path ?? url;
    const ext = extensionOf(name);
    if (isImageText(name))
      body = <img src={url} alt="" className="max-h-[60vh] w-full object-contain" />;
    else if (isVideoText(name)) body = <video src={url} controls className="max-h-[60vh] w-full" />;
    else if (ext === '.pdf') body = <iframe src={url} title="PDF" className="h-[60vh] w-full" />;
    // Text of a stored file comes through the backend; any other text address in a frame.
    else if (ext === '.txt' && target?.file)
      body = <TextPreview projectId={projectId} file={target.file} />;
    else if (ext === '.txt')
      body = <iframe src={url} title="Preview" className="h-[60vh] w-full" />;
    else if (!DOCUMENT_EXTENSIONS.includes(ext))
      body = <iframe src={url} title="Preview" className="h-[60vh] w-full" />;
    else body = <p className="text-sm">Direct preview not available for {ext} files</p>;
  }
  return (
    <Dialog open={url !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-3xl">
        <DialogTitle className="truncate pr-6 text-sm">{url}</DialogTitle>
        {body}
        {url && (
          <a
            href={url}
            target="_blank"
            rel="noreferrer"
            className="inline-flex items-center gap-1 text-sm text-primary hover:underline"
          >
            <ExternalLink className="size-4" /> Open in new tab
          </a>
        )}
      </DialogContent>
    </Dialog>
  );
}
