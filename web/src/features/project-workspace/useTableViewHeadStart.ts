import { useEffect } from 'react';
import { useMatch } from 'react-router-dom';
import { useQueryClient } from '@tanstack/react-query';
import type { Project } from '@/features/projects/hooks';
import { loadTableView } from '@/features/explorer/table-browser/loadTableView';
import { routeTableName } from '@/features/explorer/table-browser/tableRules';
import { prepareTableView } from '@/features/explorer/table-browser/tableView';

/** How long after the shell appears the table view's code is fetched, leaving the first paint alone. */
const PRELOAD_DELAY_MS = 300;

/**
 * Opening a table should not wait for the view's code before it asks for rows: the shell fetches
 * that code soon after it appears, and on every move to a table address starts the first page's
 * read itself, in parallel with the view loading.
 */
export function useTableViewHeadStart(project: Project | undefined) {
  const queryClient = useQueryClient();
  const match = useMatch('/project/:id/table/:tableName');
  const param = match?.params.tableName;

  useEffect(() => {
    const timer = setTimeout(() => void loadTableView().catch(() => undefined), PRELOAD_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  useEffect(() => {
    if (!project || !param) return;
    prepareTableView(queryClient, project, routeTableName(param));
  }, [queryClient, project, param]);
}
