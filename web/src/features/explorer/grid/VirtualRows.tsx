import { useState, type ReactNode } from 'react';
import { cn } from '@/lib/utils';
import { visibleRange } from './windowing';

export interface VirtualRowsProps {
  count: number;
  rowHeight: number;
  /** Largest height of the scrolling area; a shorter list takes only its own height. */
  maxHeight: number;
  renderRow: (index: number) => ReactNode;
  /** Drawn above the rows and kept in view while scrolling (a header row). */
  header?: ReactNode;
  className?: string;
  /** Minimum width of the rows, so wide results scroll sideways. */
  minWidth?: number | string;
  label?: string;
}

/** A list that puts only the rows in view (plus a few) into the page. */
export function VirtualRows({
  count,
  rowHeight,
  maxHeight,
  renderRow,
  header,
  className,
  minWidth,
  label,
}: VirtualRowsProps) {
  const [scrollTop, setScrollTop] = useState(0);
  const height = Math.min(count * rowHeight, maxHeight);
  const { start, end } = visibleRange(count, rowHeight, height, scrollTop);
  const rows: ReactNode[] = [];
  for (let i = start; i < end; i++) {
    rows.push(
      <div
        key={i}
        role="row"
        aria-rowindex={i + 1}
        className="absolute inset-x-0"
        style={{ top: i * rowHeight, height: rowHeight }}
      >
        {renderRow(i)}
      </div>,
    );
  }
  return (
    <div
      role="grid"
      aria-label={label}
      aria-rowcount={count}
      className={cn('overflow-auto', className)}
      style={{ maxHeight: maxHeight + (header ? 40 : 0) }}
      onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
    >
      <div style={{ minWidth }}>
        {header && <div className="sticky top-0 z-10 bg-background">{header}</div>}
        <div className="relative" style={{ height: count * rowHeight }}>
          {rows}
        </div>
      </div>
    </div>
  );
}
