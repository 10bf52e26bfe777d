import { countText } from '@/lib/plural';
import type { ArchivedRecord } from '../data/deleted-records';

const PREVIEW_FIELDS = 5;
const PREVIEW_VALUE_CHARS = 60;
const ID_CHARS = 16;

/** A value as one line of text: null as "null", objects and lists as JSON. */
export function valueText(value: unknown): string {
  if (value === null || value === undefined) return 'null';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

export interface RecordPreview {
  fields: { name: string; value: string }[];
  /** Number of fields beyond the ones shown. */
  more: number;
}

/** The first five fields of an archived row, each value cut to 60 characters. */
export function recordPreview(data: Record<string, unknown> | null | undefined): RecordPreview {
  const entries = Object.entries(data ?? {});
  return {
    fields: entries.slice(0, PREVIEW_FIELDS).map(([name, value]) => ({
      name,
      value: valueText(value).slice(0, PREVIEW_VALUE_CHARS),
    })),
    more: Math.max(0, entries.length - PREVIEW_FIELDS),
  };
}

export function shortId(id: string): string {
  return id.length > ID_CHARS ? `${id.slice(0, ID_CHARS)}…` : id;
}

export function recordCountLabel(total: number): string {
  return countText(total, 'record');
}

export function pageCount(total: number, pageSize: number): number {
  return Math.max(1, Math.ceil(total / pageSize));
}

/**
 * The column to search the restored row by: the first field whose value is the original id,
 * else "_id" when the row has one, else "id".
 */
export function searchColumnFor(record: Pick<ArchivedRecord, 'original_id' | 'record_data'>) {
  const data = record.record_data ?? {};
  const match = Object.entries(data).find(([, value]) => valueText(value) === record.original_id);
  if (match) return match[0];
  return '_id' in data ? '_id' : 'id';
}

/** The row page of a restored record, searched by its original id. */
export function viewInTablePath(record: ArchivedRecord): string {
  const column = searchColumnFor(record);
  return (
    `/project/${record.project_id}/table/${encodeURIComponent(record.table_name)}/row/0` +
    `?search=${encodeURIComponent(record.original_id)}` +
    `&search_column=${encodeURIComponent(column)}`
  );
}
