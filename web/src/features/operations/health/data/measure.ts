import { callService } from '@/backend/callService';
import type { HealthMeasurement } from '../snapshots';

/** A fresh measurement of one project; a non-2xx answer fails. */
export function measureProjectHealth(projectId: string): Promise<HealthMeasurement> {
  return callService<HealthMeasurement>('workspace-health-proxy', {
    project_id: projectId,
    force_refresh: true,
  });
}
