import type { ReactNode } from 'react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { canGoNext, goNext, goPrevious, type TokenPaging } from './tokenPaging';

/** "Previous", "Page n", "Next" over token paging, with an optional summary on the left. */
export function TokenPager({
  paging,
  next,
  onPaging,
  summary,
}: {
  paging: TokenPaging;
  next: string | null | undefined;
  onPaging: (update: (paging: TokenPaging) => TokenPaging) => void;
  summary?: ReactNode;
}) {
  return (
    <div className="flex items-center justify-between gap-2 border-t px-3 py-2 text-sm">
      <span className="text-muted-foreground">{summary}</span>
      <div className="flex items-center gap-2">
        <Button
          variant="outline"
          size="sm"
          disabled={paging.index === 0}
          onClick={() => onPaging(goPrevious)}
        >
          <ChevronLeft /> Previous
        </Button>
        <span>Page {paging.index + 1}</span>
        <Button
          variant="outline"
          size="sm"
          disabled={!canGoNext(next)}
          onClick={() => onPaging(goNext)}
        >
          Next <ChevronRight />
        </Button>
      </div>
    </div>
  );
}
