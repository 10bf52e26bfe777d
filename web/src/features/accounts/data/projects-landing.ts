import { backend } from '@/backend/client';

/** Ids of the user's two newest projects: enough to tell "exactly one" from "none or several". */
export async function fetchNewestProjectIds(userId: string | null): Promise<string[]> {
  let query = backend.from('projects').select('id');
  if (userId) query = query.eq('user_id', userId);
  const { data, error } = await query.order('created_at', { ascending: false }).limit(2);
  if (error) throw error;
  return (data ?? []).map((row) => String((row as { id: unknown }).id));
}

/** Where a user lands after signing in: their only project, else the dashboard. */
export function landingPath(projectIds: readonly string[]): string {
  return projectIds.length === 1 ? `/project/${projectIds[0]}` : '/';
}
