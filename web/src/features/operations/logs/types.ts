/** One log entry: a row of `project_logs`, or an entry of the project's `logs-center` answer. */
export interface LogEntry {
  id: string;
  project_id?: string | null;
  level: string | null;
  source: string | null;
  message: string | null;
  metadata: Record<string, unknown> | null;
  created_at: string | null;
}

/** One record of a server function's log; every member may be missing. */
export interface FunctionLogRecord {
  id?: string | number;
  method?: string;
  status_code?: number;
  execution_time_ms?: number;
  timestamp?: string;
  path?: string;
  url?: string;
  event_message?: string;
  host?: string;
  metadata?: Record<string, unknown>;
}
