import {
  projectPrefix,
  proxyKeys,
  requestSchemaSync,
  useMongoCreateCollection,
  useMongoDeleteCollection,
  useMongoRenameCollection,
} from '@/backend/proxies';
import { toast } from '@/components/ui/use-toast';
import type { TableTemplate } from '@/features/explorer/templates';
import { toastFailure } from '../kind-page/failureToast';
import { useListChanged } from '../kind-page/useListChanged';
import { createNameProblem, renameProblem, templateCollectionName } from './collectionRules';

/**
 * The collection changes of the explorer, each telling its outcome in one toast. Each answers
 * whether the change was made, so a dialog knows to close; a refused name sends nothing.
 */
export function useCollectionActions(projectId: string) {
  const create = useMongoCreateCollection();
  const rename = useMongoRenameCollection();
  const remove = useMongoDeleteCollection();
  const listChanged = useListChanged(projectId, 'mongodb');
  const reread = () =>
    listChanged([
      proxyKeys.mongoCollections(projectId),
      projectPrefix('mongodb_schema', projectId),
    ]);

  async function attempt(run: () => Promise<unknown>, done: string, fallback: string) {
    try {
      await run();
    } catch (error) {
      toastFailure(error, fallback);
      return false;
    }
    toast.success(done);
    void reread();
    return true;
  }

  return {
    creating: create.isPending,
    renaming: rename.isPending,
    deleting: remove.isPending,

    create(name: string): Promise<boolean> {
      const problem = createNameProblem(name);
      if (problem) {
        toast.error(problem);
        return Promise.resolve(false);
      }
      const collectionName = name.trim();
      return attempt(
        () => create.mutateAsync({ projectId, collectionName }),
        `Collection "${collectionName}" created successfully`,
        'Failed to create collection',
      );
    },

    createFromTemplate(template: TableTemplate): Promise<boolean> {
      const collectionName = templateCollectionName(template);
      return attempt(
        () => create.mutateAsync({ projectId, collectionName }),
        `Collection "${collectionName}" created from template`,
        'Failed to create collection',
      );
    },

    rename(oldName: string, next: string): Promise<boolean> {
      const problem = renameProblem(oldName, next);
      if (problem) {
        toast.error(problem);
        return Promise.resolve(false);
      }
      const newName = next.trim();
      return attempt(
        () => rename.mutateAsync({ projectId, oldName, newName }),
        `Collection renamed to "${newName}"`,
        'Failed to rename collection',
      );
    },

    remove(collectionName: string): Promise<boolean> {
      return attempt(
        () => remove.mutateAsync({ projectId, collectionName }),
        `Collection "${collectionName}" deleted successfully`,
        'Failed to delete collection',
      );
    },

    /** Syncs the schema (a failed sync still re-reads), then re-reads the list. */
    async refresh(): Promise<void> {
      try {
        await requestSchemaSync(projectId);
      } catch {
        // The list below is read either way; the cache keeps its last state.
      }
      await reread();
      toast.success('Collections refreshed');
    },
  };
}
