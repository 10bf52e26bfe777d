import { gradeMeasurement, type Grade, type GradeScreen } from '../grading';
import { buildSnapshot, type HealthMeasurement, type SnapshotInsert } from '../snapshots';
import { measureProjectHealth } from './measure';
import { currentUserId, insertSnapshot } from './snapshots';

export interface HealthCheck {
  measurement: HealthMeasurement;
  grade: Grade;
  snapshot: SnapshotInsert;
  /** Set when the measurement worked but its snapshot could not be stored. */
  saveError: Error | null;
}

/** Measures, grades and stores one project's health; only a failed measurement throws. */
export async function checkProjectHealth(
  projectId: string,
  screen: GradeScreen,
): Promise<HealthCheck> {
  const measurement = await measureProjectHealth(projectId);
  const grade = gradeMeasurement(measurement, screen);
  let saveError: Error | null = null;
  let snapshot: SnapshotInsert;
  try {
    snapshot = buildSnapshot(projectId, await currentUserId(), measurement, grade);
    await insertSnapshot(snapshot);
  } catch (error) {
    snapshot = buildSnapshot(projectId, '', measurement, grade);
    saveError = error instanceof Error ? error : new Error(String(error));
  }
  return { measurement, grade, snapshot, saveError };
}
