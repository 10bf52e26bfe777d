import { callService } from '@/backend/callService';
import type { Row } from '../data/types';
import type { ColumnModel } from './columnModel';

/** Asks the backend's row generator for templates; the answer is read by `aiTemplates`. */
export function requestAiRows(
  projectId: string,
  table: string,
  models: ColumnModel[],
  sampleRows: Row[],
): Promise<unknown> {
  return callService('ai-row-generator', {
    projectId,
    tableName: table,
    columns: models.map((m) => ({
      name: m.name,
      data_type: m.type,
      expected_type: m.expectedType,
      required: m.required,
      is_managed: m.managed,
      extra: m.extra || '',
    })),
    sampleRows: sampleRows.slice(0, 5),
  });
}
