/** One row of the `notifications` table, newest first wherever it is listed. */
export interface Notification {
  id: string;
  user_id: string;
  project_id: string | null;
  title: string;
  message: string | null;
  notification_type: string;
  action_required: boolean | null;
  action_label: string | null;
  action_url: string | null;
  is_read: boolean;
  read_at: string | null;
  metadata: Record<string, unknown> | null;
  created_at: string;
  table_name: string | null;
}
