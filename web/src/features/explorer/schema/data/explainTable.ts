import { useMutation } from '@tanstack/react-query';
import { callProjectProxy, failOnErrorText } from '@/backend/proxies';
import { explainPrompt, explanationOf } from '../explainPrompt';
import type { SchemaTable } from '../graphTypes';

export async function explainTable(projectId: string, table: SchemaTable): Promise<string> {
  const answer = await callProjectProxy({
    project_id: projectId,
    action: 'ai-run',
    payload: { provider: 'auto', model: 'auto', prompt: explainPrompt(table) },
  });
  // An answer carrying only an error is a failure, not an empty explanation.
  return explanationOf(failOnErrorText(answer));
}

export function useExplainTable(projectId: string) {
  return useMutation({ mutationFn: (table: SchemaTable) => explainTable(projectId, table) });
}
