import { useMutation } from '@tanstack/react-query';
import { asArray, isObject } from '@/backend/proxies';
import { callUser360 } from './call';
import type { FkSuggestion } from './types';

/** The backend's guesses of which columns point at a user table. */
export async function autoDetect(projectId: string): Promise<FkSuggestion[]> {
  const answer = await callUser360<Record<string, unknown>>(projectId, 'user360-auto-detect');
  return asArray(answer?.suggestions).filter(isObject) as unknown as FkSuggestion[];
}

export function useUser360AutoDetect(projectId: string) {
  return useMutation({ mutationFn: () => autoDetect(projectId) });
}
