import { ChevronLeft, ChevronRight } from 'lucide-react';
import { Button } from '@/components/ui/button';
import type { PageInfo } from './tableRules';

/**
 * Count, previous/next and the page position; `label` formats "p" of "n". Shown only with more
 * than one page, so the unit is always plural.
 */
export function Pager({
  info,
  page,
  onPage,
  unit = ' total rows',
  label = (p, n) => `Page ${p} of ${n}`,
}: {
  info: PageInfo;
  page: number;
  onPage: (page: number) => void;
  unit?: string;
  label?: (page: number, pages: number) => string;
}) {
  return (
    <div className="flex items-center justify-between gap-2 border-t px-3 py-2 text-sm">
      <span className="text-muted-foreground" data-testid="pager-count">
        {info.countText}
        {unit}
      </span>
      <div className="flex items-center gap-2">
        <Button
          variant="outline"
          size="icon-sm"
          aria-label="Previous page"
          disabled={!info.hasPrevious}
          onClick={() => onPage(page - 1)}
        >
          <ChevronLeft />
        </Button>
        <span data-testid="pager-position">{label(page + 1, Math.max(1, info.pageCount))}</span>
        <Button
          variant="outline"
          size="icon-sm"
          aria-label="Next page"
          disabled={!info.hasNext}
          onClick={() => onPage(page + 1)}
        >
          <ChevronRight />
        </Button>
      </div>
    </div>
  );
}
