import { backend } from '@/backend/client';
import type { HealthSnapshot, SnapshotInsert } from '../snapshots';

const TABLE = 'project_health_snapshots';

/** Snapshots the detail page draws and lists. */
export const DETAIL_SNAPSHOT_LIMIT = 50;
/** Snapshots per project the overview needs: the latest and the card's small chart. */
export const OVERVIEW_SNAPSHOT_LIMIT = 20;

/**
 * The newest `limit` snapshots of a project, returned oldest first. Reading newest first with
 * a limit keeps the latest rows even when the table has grown past any row cap.
 */
export async function fetchProjectSnapshots(
  projectId: string,
  limit: number,
  signal?: AbortSignal,
): Promise<HealthSnapshot[]> {
  const read = backend
    .from(TABLE)
    .select('*')
    .eq('project_id', projectId)
    .order('checked_at', { ascending: false })
    .limit(limit);
  const { data, error } = await (signal ? read.abortSignal(signal) : read);
  if (error) throw error;
  return ((data ?? []) as HealthSnapshot[]).reverse();
}

/** The overview's snapshots: the newest 20 of every project, each project oldest first. */
export async function fetchOverviewSnapshots(
  projectIds: readonly string[],
  signal?: AbortSignal,
): Promise<HealthSnapshot[]> {
  const lists = await Promise.all(
    projectIds.map((id) => fetchProjectSnapshots(id, OVERVIEW_SNAPSHOT_LIMIT, signal)),
  );
  return lists.flat();
}

/** Stores one snapshot; a refused insert fails, so the page can say the check was not kept. */
export async function insertSnapshot(snapshot: SnapshotInsert): Promise<void> {
  const { error } = await backend.from(TABLE).insert(snapshot);
  if (error) throw new Error(error.message || 'The health snapshot could not be saved.');
}

/** The signed-in user's id at the moment of writing. */
export async function currentUserId(): Promise<string> {
  const { data } = await backend.auth.getSession();
  const id = data.session?.user.id;
  if (!id) throw new Error('Please sign in to continue.');
  return id;
}
