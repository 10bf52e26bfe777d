import type { ReactNode } from 'react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { canGoNext, goNext, goPrevious, type TokenPaging } from './tokenPaging';

function Label({ text, narrow }: { text: string; narrow?: string }) {
  if (!narrow) return text;
  return (
    <>
      <span className="hidden sm:inline">{text}</span>
      <span className="sm:hidden" aria-hidden>
        {narrow}
      </span>
    </>
  );
}

/**
 * "Previous", "Page n", "Next" over token paging, with an optional summary on the left. With
 * `short`, the page reads "Pg n" and narrow screens show "‹" and "›" for the buttons.
 */
export function TokenPager({
  paging,
  next,
  onPaging,
  summary,
  short = false,
}: {
  paging: TokenPaging;
  next: string | null | undefined;
  onPaging: (update: (paging: TokenPaging) => TokenPaging) => void;
  summary?: ReactNode;
  short?: boolean;
}) {
  return (
    <div className="flex items-center justify-between gap-2 border-t px-3 py-2 text-sm">
      <span className="text-muted-foreground">{summary}</span>
      <div className="flex items-center gap-2">
        <Button
          variant="outline"
          size="sm"
          aria-label={short ? 'Previous' : undefined}
          disabled={paging.index === 0}
          onClick={() => onPaging(goPrevious)}
        >
          {!short && <ChevronLeft />}
          <Label text="Previous" narrow={short ? '‹' : undefined} />
        </Button>
        <span>
          {short ? 'Pg' : 'Page'} {paging.index + 1}
        </span>
        <Button
          variant="outline"
          size="sm"
          aria-label={short ? 'Next' : undefined}
          disabled={!canGoNext(next)}
          onClick={() => onPaging(goNext)}
        >
          <Label text="Next" narrow={short ? '›' : undefined} />
          {!short && <ChevronRight />}
        </Button>
      </div>
    </div>
  );
}
