import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { EdgeFunctionError } from '@/backend/EdgeFunctionError';
import { renderRoutes } from '@/features/accounts/testing';
import { GeneratedDdl } from './GeneratedDdl';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));

vi.setConfig({ testTimeout: 20_000 });

const call = vi.mocked(callService);
type Body = { action: string; payload: Record<string, unknown> };

const STALE = 'The schemas changed since the comparison; re-run the comparison.';

function backend(apply: () => unknown) {
  const seen: Body[] = [];
  let generation = 0;
  call.mockImplementation(async (_name: string, body?: unknown) => {
    const b = body as Body;
    seen.push(b);
    if (b.action === 'schema-diff-apply') return apply();
    generation += 1;
    return {
      dialect: 'postgres',
      statements: [
        { sql: `CREATE TABLE invoices_${generation} (id bigint)`, kind: 'create_table' },
      ],
      notes: ['Dropping is never generated.'],
      hash: `h${generation}`,
    };
  });
  return seen;
}

function render() {
  renderRoutes(
    {
      '/': (
        <GeneratedDdl current={{ id: 'p1', name: 'Prod' }} compare={{ id: 'p2', name: 'Dev' }} />
      ),
    },
    { at: '/' },
  );
}

async function applyAfterConfirming(name: string) {
  fireEvent.click(await screen.findByRole('button', { name: `Apply to ${name}` }));
  const confirm = await screen.findByRole('alertdialog', { name: `Apply to ${name}?` });
  fireEvent.click(within(confirm).getByRole('button', { name: 'Apply' }));
}

describe('generated DDL', () => {
  it('shows a stale-script refusal and compares again, then applies the fresh script by its hash', async () => {
    let refuse = true;
    const seen = backend(() => {
      if (refuse) throw new EdgeFunctionError(STALE, 'ERR-STALE001', 409, 'project-proxy');
      return { applied: 1 };
    });
    render();
    expect(await screen.findByText('CREATE TABLE invoices_1 (id bigint)')).toBeInTheDocument();
    expect(screen.getByText('Dropping is never generated.')).toBeInTheDocument();

    await applyAfterConfirming('Dev');
    expect(await screen.findByRole('alert')).toHaveTextContent(STALE);
    expect(await screen.findByText('CREATE TABLE invoices_2 (id bigint)')).toBeInTheDocument();

    refuse = false;
    await applyAfterConfirming('Dev');
    await waitFor(() =>
      expect(seen.filter((b) => b.action === 'schema-diff-apply').map((b) => b.payload)).toEqual([
        { compare_project_id: 'p2', target: 'compare', hash: 'h1' },
        { compare_project_id: 'p2', target: 'compare', hash: 'h2' },
      ]),
    );
    expect(await screen.findByText('CREATE TABLE invoices_3 (id bigint)')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('names the project the chosen direction changes', async () => {
    const seen = backend(() => ({ applied: 1 }));
    render();
    await screen.findByRole('button', { name: 'Apply to Dev' });
    fireEvent.click(screen.getByRole('button', { name: 'Bring current up to compare' }));
    await applyAfterConfirming('Prod');
    await waitFor(() =>
      expect(seen.find((b) => b.action === 'schema-diff-apply')?.payload.target).toBe('current'),
    );
  });
});
