import { useMutation, useQueryClient } from '@tanstack/react-query';
import { callFirebaseProxy } from '@/backend/proxies/shared';
import { refreshTableLists } from './refreshTableLists';

export interface InsertDocumentRequest {
  collection: string;
  docData: Record<string, unknown>;
}

/** Adds the first document of a Firestore collection, which creates the collection. */
export function insertDocument(projectId: string, request: InsertDocumentRequest) {
  return callFirebaseProxy<{ id?: string; path?: string }>({
    action: 'insert-document',
    project_id: projectId,
    collection: request.collection.trim(),
    docData: request.docData,
  });
}

export function useInsertDocument(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (request: InsertDocumentRequest) => insertDocument(projectId, request),
    onSuccess: () => refreshTableLists(queryClient, projectId),
  });
}
