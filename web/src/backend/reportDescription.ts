export interface ReportContext {
  section?: string | null;
  page?: string | null;
  userAction?: string | null;
  errorDetails?: string | null;
}

/** The stored description of an error report: one labelled line per value present, or null. */
export function buildReportDescription(
  notes: string | null | undefined,
  context: ReportContext = {},
): string | null {
  const lines = [
    ['Section: ', context.section],
    ['Page: ', context.page],
    ['User action: ', context.userAction],
    ['Error details: ', context.errorDetails],
    ['User notes: ', notes],
  ]
    .filter(([, value]) => value)
    .map(([label, value]) => `${label}${value}`);
  return lines.length ? lines.join('\n') : null;
}
