import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { callService } from '@/backend/callService';
import { requestSchemaSync } from '@/backend/proxies';
import { useSyncStatusFollowsSyncs } from './data';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));

describe('useSyncStatusFollowsSyncs', () => {
  it("re-reads the project's cache-based cards after its sync, and only while mounted", async () => {
    vi.mocked(callService).mockResolvedValue({});
    const client = new QueryClient();
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    const wrapper = ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={client}>{children}</QueryClientProvider>
    );
    const { unmount } = renderHook(() => useSyncStatusFollowsSyncs('p-1'), { wrapper });

    await requestSchemaSync('p-other');
    expect(invalidate).not.toHaveBeenCalled();

    await requestSchemaSync('p-1');
    expect(invalidate.mock.calls.map(([filters]) => filters?.queryKey)).toEqual([
      ['last-synced', 'p-1'],
      ['cache-status', 'p-1'],
      ['schema-health', 'p-1'],
      ['connection-insights', 'p-1'],
      ['top-tables', 'p-1'],
    ]);

    unmount();
    invalidate.mockClear();
    await requestSchemaSync('p-1');
    expect(invalidate).not.toHaveBeenCalled();
  });
});
