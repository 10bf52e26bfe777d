import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { configure, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { callService } from '@/backend/callService';
import { stubRest } from '@/backend/proxies/testSupport';
import { ProjectStats } from '@/features/dashboard/ProjectStats';
import type { Project } from '@/features/projects/hooks';
import { SupabaseDashboard } from './dashboards';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));

vi.setConfig({ testTimeout: 20_000 });
configure({ asyncUtilTimeout: 10_000 });

const PROJECT: Project = {
  id: 'p-sb',
  user_id: 'user-1',
  name: 'shop',
  db_provider: 'supabase',
  db_type: 'postgres',
  workspace_id: null,
  theme_color: 'emerald',
  created_at: '2026-01-01T10:00:00Z',
  updated_at: '2026-01-01T10:00:00Z',
};

// The synced schema knows tables and users but not buckets; only the live read counts those.
const SCHEMA_ROW = {
  db_connection_id: PROJECT.id,
  tables: ['orders', 'users', 'items'],
  schema_json: { table_count: 3, user_count: 2 },
  last_synced_at: new Date().toISOString(),
};

function liveAnswers(name: string, body: unknown) {
  const action = (body as { action?: string }).action;
  if (name === 'project-proxy' && action === 'project-stats')
    return { table_count: 3, bucket_count: 4, user_count: 2 };
  if (name === 'project-proxy' && action === 'project-info')
    return { status: 'active', project_ref: 'abc', supabase_url: '', db_version: '', name: '' };
  return {};
}

function tileValue(label: string): string | null | undefined {
  return screen.getByText(label).nextElementSibling?.textContent;
}

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('the Supabase counts shared by the dashboard and the overview', () => {
  it('shows the live bucket count on the overview after the dashboard card has counted', async () => {
    stubRest({ schemaCache: [[SCHEMA_ROW]] });
    vi.mocked(callService).mockImplementation(
      async (name, body) => liveAnswers(name, body) as never,
    );
    const client = new QueryClient({ defaultOptions: { queries: { staleTime: 5 * 60_000 } } });
    const wrapper = ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={client}>
        <MemoryRouter>{children}</MemoryRouter>
      </QueryClientProvider>
    );

    const card = render(<ProjectStats projectId={PROJECT.id} kind="supabase" />, { wrapper });
    await waitFor(() => expect(card.container.textContent).toBe('3 Tables2 Users'));
    card.unmount();

    render(<SupabaseDashboard project={PROJECT} />, { wrapper });
    await waitFor(() => expect(tileValue('Storage Buckets')).toBe('4'));
    expect(tileValue('Tables')).toBe('3');
    expect(tileValue('Users')).toBe('2');
  });
});
