import { Button } from '@/components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '@/components/ui/dialog';
import { copyText } from './copyText';

interface Props {
  title: string;
  /** Null while the text is on its way. */
  text: string | null;
  placeholder?: string;
  monospace?: boolean;
  onClose: () => void;
}

/** A dialog showing one text with "Copy" and "Close". */
export function TextDialog({ title, text, placeholder = '', monospace = false, onClose }: Props) {
  return (
    <Dialog open onOpenChange={(open) => (open ? undefined : onClose())}>
      <DialogContent className="sm:max-w-2xl">
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
        </DialogHeader>
        <pre
          data-testid="dialog-text"
          className={`max-h-[60vh] overflow-auto whitespace-pre-wrap rounded-md bg-muted p-3 text-sm ${monospace ? 'font-mono' : 'font-sans'}`}
        >
          {text ?? placeholder}
        </pre>
        <DialogFooter>
          <Button
            variant="outline"
            disabled={text === null}
            onClick={() => void copyText(text ?? '')}
          >
            Copy
          </Button>
          <Button onClick={onClose}>Close</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
