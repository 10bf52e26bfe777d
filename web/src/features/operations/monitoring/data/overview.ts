import { callProjectProxy } from '@/backend/proxies';
import type { MonitoringAnswer } from '../overview';

/**
 * The project's monitoring answer. An `error` text in a successful answer is not a failure
 * here: every member is optional and the page shows what it has.
 */
export function fetchMonitoringOverview(
  projectId: string,
  signal?: AbortSignal,
): Promise<MonitoringAnswer> {
  return callProjectProxy<MonitoringAnswer>(
    { project_id: projectId, action: 'monitoring-overview' },
    signal,
  );
}
