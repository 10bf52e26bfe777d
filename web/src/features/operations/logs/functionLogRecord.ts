import { format } from 'date-fns';
import type { FunctionLogRecord } from './types';

/** A function log record with every shown member filled in. */
export interface FunctionLogView {
  key: string;
  method: string;
  status: string;
  /** 400 and above is drawn as a failure. */
  failed: boolean;
  duration: string;
  time: string;
  line: string;
  host: string | null;
  rawJson: string;
}

function formatTimestamp(value: string | undefined): string {
  if (!value) return '—';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? '—' : format(date, 'yyyy-MM-dd HH:mm:ss.SSS');
}

export function functionLogView(record: FunctionLogRecord, position: number): FunctionLogView {
  const status = typeof record.status_code === 'number' ? record.status_code : null;
  return {
    key: record.id !== undefined && record.id !== null ? String(record.id) : String(position),
    method: record.method || 'POST',
    status: status === null ? '?' : String(status),
    failed: status !== null && status >= 400,
    duration: `${typeof record.execution_time_ms === 'number' ? record.execution_time_ms : 0}ms`,
    time: formatTimestamp(record.timestamp),
    line: record.path || record.url || record.event_message || '',
    host: record.host || null,
    rawJson: JSON.stringify(record.metadata ?? {}, null, 2),
  };
}
