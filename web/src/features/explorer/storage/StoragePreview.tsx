import { Download, ExternalLink } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogTitle } from '@/components/ui/dialog';
import { Spinner } from '@/components/ui/spinner';
import { useFileText } from '../row/rowData';
import type { SignedFile } from './data/signedFile';
import { fileKind } from './storageRules';

/** A file chosen for preview: where it is stored, its name and its signed addresses. */
export interface PreviewFile extends SignedFile {
  bucket: string;
  path: string;
  name: string;
}

// Text comes through the backend: the storage host may be out of the page's reach.
function TextPreview({ projectId, file }: { projectId: string; file: PreviewFile }) {
  const text = useFileText(projectId, { bucket: file.bucket, path: file.path });
  if (text.isLoading) return <Spinner className="mx-auto" />;
  if (text.isError || !text.data)
    return <p className="text-sm text-destructive">Failed to load file content</p>;
  return (
    <div className="grid gap-2">
      <pre
        className="max-h-[60vh] overflow-auto rounded bg-muted p-3 text-xs whitespace-pre-wrap"
        data-testid="file-text"
      >
        {text.data.text}
      </pre>
      {text.data.truncated && (
        <p className="text-xs text-muted-foreground">
          Only the beginning of this file is shown. Download it to see all of it.
        </p>
      )}
    </div>
  );
}

function PreviewBody({ projectId, file }: { projectId: string; file: PreviewFile }) {
  switch (fileKind(file.name)) {
    case 'image':
      return (
        <img
          src={file.url}
          alt={file.name}
          className="mx-auto max-h-[60vh] max-w-full object-contain"
        />
      );
    case 'video':
      return <video src={file.url} controls className="max-h-[60vh] w-full" />;
    case 'pdf':
      return <iframe src={file.url} title={file.name} className="h-[60vh] w-full rounded border" />;
    case 'text':
      return <TextPreview projectId={projectId} file={file} />;
    default:
      return (
        <p className="py-8 text-center text-sm text-muted-foreground">
          Direct preview not available for this file type
        </p>
      );
  }
}

/** The preview dialog of a stored file, with links to open and download it. */
export function StoragePreview({
  projectId,
  file,
  onClose,
}: {
  projectId: string;
  file: PreviewFile | null;
  onClose: () => void;
}) {
  return (
    <Dialog open={file !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-3xl" aria-describedby={undefined}>
        {file && (
          <>
            <DialogTitle className="truncate pr-6">{file.name}</DialogTitle>
            <PreviewBody projectId={projectId} file={file} />
            <div className="flex flex-wrap justify-end gap-2">
              <Button variant="outline" asChild>
                <a href={file.url} target="_blank" rel="noreferrer">
                  <ExternalLink /> Open in new tab
                </a>
              </Button>
              <Button asChild>
                <a href={file.downloadUrl} download={file.name} rel="noreferrer">
                  <Download /> Download
                </a>
              </Button>
            </div>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}
