import { useState } from 'react';
import { Image as ImageIcon, Play } from 'lucide-react';
import { Dialog, DialogContent, DialogTitle } from '@/components/ui/dialog';
import { cellKind, highlightParts } from './cellDisplay';

/** A text with the first case-insensitive match of `term` marked. */
export function Highlighted({ text, term }: { text: string; term?: string }) {
  const parts = term ? highlightParts(text, term) : null;
  if (!parts) return <>{text}</>;
  return (
    <>
      {parts.before}
      <mark className="rounded bg-yellow-200 px-0.5 text-foreground dark:bg-yellow-700/60">
        {parts.match}
      </mark>
      {parts.after}
    </>
  );
}

function ImageCell({ src }: { src: string }) {
  const [open, setOpen] = useState(false);
  const [failed, setFailed] = useState(false);
  if (failed) return <span className="truncate">{src}</span>;
  return (
    <>
      <button
        type="button"
        className="inline-flex items-center gap-1"
        onClick={(e) => {
          e.stopPropagation();
          setOpen(true);
        }}
        aria-label="Open picture"
      >
        <img
          src={src}
          alt=""
          className="size-8 rounded object-cover"
          onError={() => setFailed(true)}
        />
        <ImageIcon className="size-3 text-muted-foreground" />
      </button>
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent className="max-w-3xl">
          <DialogTitle className="sr-only">Picture</DialogTitle>
          <img src={src} alt="" className="max-h-[70vh] w-full object-contain" />
        </DialogContent>
      </Dialog>
    </>
  );
}

function VideoCell({ src }: { src: string }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button
        type="button"
        className="inline-flex h-8 w-12 items-center justify-center rounded bg-muted"
        onClick={(e) => {
          e.stopPropagation();
          setOpen(true);
        }}
        aria-label="Play video"
      >
        <Play className="size-4" />
      </button>
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent className="max-w-3xl">
          <DialogTitle className="sr-only">Video</DialogTitle>
          <video src={src} controls className="max-h-[70vh] w-full" />
        </DialogContent>
      </Dialog>
    </>
  );
}

/** One cell as every explorer grid shows it. */
export function CellValue({ value, term, cut }: { value: unknown; term?: string; cut?: number }) {
  const kind = cellKind(value, cut);
  switch (kind.kind) {
    case 'null':
      return <span className="text-muted-foreground italic">null</span>;
    case 'json':
      return <span className="block truncate font-mono text-xs">{kind.text}</span>;
    case 'image':
      return <ImageCell src={kind.src} />;
    case 'video':
      return <VideoCell src={kind.src} />;
    default:
      return (
        <span className="block truncate" title={kind.text}>
          <Highlighted text={kind.text} term={term} />
        </span>
      );
  }
}
