import { projectPrefix, useMysqlExecuteQuery } from '@/backend/proxies';
import { toast } from '@/components/ui/use-toast';
import { toastFailure } from '../kind-page/failureToast';
import { useListChanged } from '../kind-page/useListChanged';

/**
 * Runs a statement on the project's MySQL database and tells the outcome in one toast. On
 * success every table list and the project's column details are read again, since the
 * statement may have created, altered or dropped a table. Answers whether it ran.
 */
export function useRunStatement(projectId: string) {
  const exec = useMysqlExecuteQuery();
  const listChanged = useListChanged(projectId, 'mysql');
  return {
    running: exec.isPending,
    async run(sql: string): Promise<boolean> {
      try {
        await exec.mutateAsync({ projectId, sql });
      } catch (error) {
        toastFailure(error, 'Query failed');
        return false;
      }
      toast.success('Query executed successfully!');
      void listChanged([['mysql_tables'], projectPrefix('mysql_table_info', projectId)]);
      return true;
    },
  };
}
