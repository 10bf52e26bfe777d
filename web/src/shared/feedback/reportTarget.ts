export interface ReportTarget {
  errorRef: string;
  functionName?: string;
}

const REFERENCE = /ERR-[A-Za-z0-9]{8}/;
const CONNECTION_TEXTS = ["couldn't reach the AI agent", 'connection issue'];

/**
 * What a toast's "Report" action should prefill, or null when the description shows neither
 * an error reference nor one of the connection failures worth reporting.
 */
export function findReportTarget(description: string): ReportTarget | null {
  const reference = REFERENCE.exec(description)?.[0];
  const connection = CONNECTION_TEXTS.some((t) => description.includes(t));
  if (!reference && !connection) return null;
  return {
    errorRef: reference ?? 'NETWORK-ERROR',
    ...(connection ? { functionName: 'Network/CORS' } : {}),
  };
}
