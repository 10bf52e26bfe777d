import { useEffect } from 'react';
import { toast } from '@/components/ui/use-toast';
import { toastFailure } from '../kind-page/failureToast';
import { useEdgeFunctions } from './data/edgeFunctions';

/**
 * The project's server functions; a note about a limited list and a failed load are each
 * told once per answer.
 */
export function useFunctionList(projectId: string) {
  const list = useEdgeFunctions(projectId);
  const note = list.data?.note ?? null;
  const { dataUpdatedAt, error, errorUpdatedAt } = list;
  useEffect(() => {
    if (note) toast.error(note);
  }, [note, dataUpdatedAt]);
  useEffect(() => {
    if (error) toastFailure(error, 'Failed to load functions');
  }, [error, errorUpdatedAt]);
  return list;
}
