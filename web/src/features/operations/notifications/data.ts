import { backend } from '@/backend/client';
import type { Notification } from './types';

/** The workspace page reads the newest 100, a project page the newest 200. */
export const WORKSPACE_LIMIT = 100;
export const PROJECT_LIMIT = 200;

export async function fetchNotifications(
  userId: string,
  signal?: AbortSignal,
): Promise<Notification[]> {
  let query = backend
    .from('notifications')
    .select('*')
    .eq('user_id', userId)
    .order('created_at', { ascending: false })
    .limit(WORKSPACE_LIMIT);
  if (signal) query = query.abortSignal(signal);
  const { data, error } = await query;
  if (error) throw error;
  return (data ?? []) as Notification[];
}

export async function fetchProjectNotifications(
  userId: string,
  projectId: string,
  signal?: AbortSignal,
): Promise<Notification[]> {
  let query = backend
    .from('notifications')
    .select('*')
    .eq('user_id', userId)
    .eq('project_id', projectId)
    .order('created_at', { ascending: false })
    .limit(PROJECT_LIMIT);
  if (signal) query = query.abortSignal(signal);
  const { data, error } = await query;
  if (error) throw error;
  return (data ?? []) as Notification[];
}

function readChanges(readAt: string) {
  return { is_read: true, read_at: readAt };
}

export async function markNotificationRead(
  id: string,
  readAt: string = new Date().toISOString(),
): Promise<void> {
  const { error } = await backend.from('notifications').update(readChanges(readAt)).eq('id', id);
  if (error) throw error;
}

/** Marks the rows read with one shared time stamp (ISO 8601, UTC) in a single request. */
export async function markNotificationsRead(
  ids: readonly string[],
  readAt: string = new Date().toISOString(),
): Promise<void> {
  if (ids.length === 0) return;
  const { error } = await backend
    .from('notifications')
    .update(readChanges(readAt))
    .in('id', [...ids]);
  if (error) throw error;
}
