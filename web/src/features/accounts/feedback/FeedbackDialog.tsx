import { useState } from 'react';
import { ArrowLeft, Camera, Paperclip, Video } from 'lucide-react';
import { Button } from '@/components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '@/components/ui/dialog';
import { ContactQuestion, FeedbackText, FeedbackTypeButtons } from './FeedbackFields';
import { feedbackTitle } from './feedbackText';
import { useFeedbackForm } from './useFeedbackForm';

export interface FeedbackDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  userEmail?: string | null;
  projectId?: string | null;
}

/** Collects a compliment, problem or suggestion into the feedback table. */
export function FeedbackDialog({ open, onOpenChange, userEmail, projectId }: FeedbackDialogProps) {
  const { type, setType, text, setText, contact, setContact, kind, pending, submit } =
    useFeedbackForm({ userEmail, projectId, onSent: () => onOpenChange(false) });
  const [shownOpen, setShownOpen] = useState(open);

  // Every opening starts afresh.
  if (shownOpen !== open) {
    setShownOpen(open);
    if (open) {
      setType(null);
      setText('');
      setContact('yes');
    }
  }

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-lg">
        <form onSubmit={submit} className="grid gap-5">
          <DialogHeader>
            <div className="flex items-center gap-2">
              {kind && (
                <Button
                  variant="ghost"
                  size="icon-sm"
                  aria-label="Back"
                  onClick={() => setType(null)}
                >
                  <ArrowLeft />
                </Button>
              )}
              <DialogTitle>{feedbackTitle(type)}</DialogTitle>
            </div>
            {!kind && <DialogDescription>Classify your feedback</DialogDescription>}
          </DialogHeader>

          {!kind ? (
            <FeedbackTypeButtons onChoose={setType} />
          ) : (
            <>
              <FeedbackText id="feedback-dialog-text" kind={kind} value={text} onChange={setText} />
              <div className="space-y-2">
                <p className="text-sm font-medium">Add more details</p>
                <div className="rounded-lg border border-dashed p-4 text-center text-xs text-muted-foreground">
                  Drag and drop files here or paste an image from your clipboard
                </div>
                {/* Attachments are not stored yet; the buttons are shown but inert. */}
                <div className="flex flex-wrap gap-2">
                  <Button variant="outline" size="sm" disabled>
                    <Camera />
                    Capture screenshot
                  </Button>
                  <Button variant="outline" size="sm" disabled>
                    <Video />
                    Record screen
                  </Button>
                  <Button variant="outline" size="sm" disabled>
                    <Paperclip />
                    Attach file
                  </Button>
                </div>
              </div>
              <ContactQuestion
                name="feedback-dialog-contact"
                value={contact}
                onChange={setContact}
              />
            </>
          )}

          <div className="space-y-1 border-t pt-4 text-xs text-muted-foreground">
            <p>
              Signed in as{' '}
              <span className="font-medium text-foreground">{userEmail || 'anonymous'}</span>
            </p>
            <p>
              Your feedback and the details you add are used to improve Varnel.{' '}
              <span className="font-medium text-primary">Learn more</span>{' '}
              <span className="font-medium text-primary">Privacy statement.</span>
            </p>
          </div>

          <DialogFooter>
            <Button variant="outline" onClick={() => onOpenChange(false)}>
              Cancel
            </Button>
            <Button type="submit" disabled={!kind || pending || !text.trim()}>
              {pending ? 'Submitting...' : 'Submit'}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
