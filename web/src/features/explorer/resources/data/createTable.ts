import { useMutation, useQueryClient } from '@tanstack/react-query';
import { callService } from '@/backend/callService';
import { answerFailure } from '../answerText';
import type { CreateTableRequest } from '../columnRules';
import { refreshTableLists } from './refreshTableLists';

export interface CreateTableAnswer {
  success?: boolean;
  table?: string;
  sql?: string;
}

/** Creates a table; a database failure comes back in the answer and fails the call. */
export async function createTable(request: CreateTableRequest): Promise<CreateTableAnswer> {
  const answer = await callService<CreateTableAnswer>('project-create-table', request);
  const failure = answerFailure(answer);
  if (failure !== null) throw new Error(failure);
  return answer;
}

export function useCreateTable(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: createTable,
    onSuccess: () => refreshTableLists(queryClient, projectId),
  });
}
