import { useEffect, useState } from 'react';
import { ExternalLink } from 'lucide-react';
import { Dialog, DialogContent, DialogTitle } from '@/components/ui/dialog';
import { isImageText, isVideoText } from '../table-browser/cellDisplay';
import { DOCUMENT_EXTENSIONS, extensionOf } from './rowRules';

function TextPreview({ url }: { url: string }) {
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    fetch(url)
      .then((r) => (r.ok ? r.text() : Promise.reject(new Error(String(r.status)))))
      .then((t) => live && setText(t))
      .catch(() => live && setText('Failed to load text content'));
    return () => {
      live = false;
    };
  }, [url]);
  return (
    <pre className="max-h-[60vh] overflow-auto rounded bg-muted p-3 text-xs whitespace-pre-wrap">
      {text ?? 'Loading...'}
    </pre>
  );
}

/** Shows a file address by its kind, always with a link to open it outside. */
export function FilePreview({ url, onClose }: { url: string | null; onClose: () => void }) {
  let body = null;
  if (url) {
    const ext = extensionOf(url);
    if (isImageText(url))
      body = <img src={url} alt="" className="max-h-[60vh] w-full object-contain" />;
    else if (isVideoText(url)) body = <video src={url} controls className="max-h-[60vh] w-full" />;
    else if (ext === '.pdf') body = <iframe src={url} title="PDF" className="h-[60vh] w-full" />;
    else if (ext === '.txt') body = <TextPreview url={url} />;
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
