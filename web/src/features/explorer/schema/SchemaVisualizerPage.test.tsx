import { screen } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { renderRoutes } from '@/features/accounts/testing';
import { explainTable } from './data/explainTable';
import { SchemaVisualizerPage } from './SchemaVisualizerPage';
import { table } from './testGraph';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/features/projects/hooks', () => ({
  useProject: () => ({ data: { id: 'p1', name: 'Shop' } }),
  useProjects: () => ({ data: [] }),
}));

vi.setConfig({ testTimeout: 20_000 });

const call = vi.mocked(callService);

function render() {
  renderRoutes({ '/project/:id/schema': <SchemaVisualizerPage /> }, { at: '/project/p1/schema' });
}

describe('Schema Visualizer page', () => {
  it('shows the backend note as a red card', async () => {
    call.mockResolvedValue({
      tables: [],
      relationships: [],
      note: 'Document databases have no foreign keys.',
    });
    render();
    expect(await screen.findByRole('note')).toHaveTextContent(
      'Document databases have no foreign keys.',
    );
    expect(screen.getByText('Click a table to view columns and preview data.')).toBeInTheDocument();
  });

  it('leaves an empty diagram when the graph cannot be read', async () => {
    call.mockRejectedValue(new Error('connection refused'));
    render();
    expect(await screen.findByTestId('schema-diagram')).toBeInTheDocument();
    expect(screen.queryByRole('note')).toBeNull();
    expect(screen.getByRole('button', { name: 'Auto layout' })).toBeDisabled();
  });
});

describe('explanation call', () => {
  it.each([
    [{ interaction: { response: 'Orders of users.' } }, 'Orders of users.'],
    [{ interaction: {} }, 'No explanation returned.'],
  ])('reads %j', async (answer, expected) => {
    call.mockResolvedValue(answer);
    await expect(explainTable('p1', table('orders', 'id*:int8!'))).resolves.toBe(expected);
    expect(call).toHaveBeenLastCalledWith(
      'project-proxy',
      expect.objectContaining({
        action: 'ai-run',
        payload: expect.objectContaining({ provider: 'auto', model: 'auto' }),
      }),
      expect.anything(),
    );
  });

  it('fails on an answer that only carries an error, instead of showing an empty explanation', async () => {
    call.mockResolvedValue({ error: 'AI provider unavailable' });
    await expect(explainTable('p1', table('orders'))).rejects.toThrow('AI provider unavailable');
  });
});
