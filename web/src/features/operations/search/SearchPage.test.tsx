import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { installDomShims, renderRoutes, where } from '@/features/accounts/testing';
import { SearchPage } from './SearchPage';
import type { SearchAnswer } from './types';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
vi.mock('@/features/projects/hooks', () => ({
  useProjects: () => ({ data: [{ id: 'newest' }, { id: 'older' }] }),
}));

vi.setConfig({ testTimeout: 20_000 });

const call = vi.mocked(callService);

function answer(fields: Partial<SearchAnswer>): SearchAnswer {
  return {
    term: 'John Doe',
    total_matches: 0,
    projects_total: 2,
    projects_searched: 2,
    results: [],
    ...fields,
  };
}

const ONE_MATCH = answer({
  total_matches: 1,
  results: [
    {
      project_id: 'older',
      project_name: 'Shop',
      provider: 'Neon',
      theme_color: 'violet',
      searched: false,
      error: '1 table could not be searched: logs (timeout)',
      matches: [
        {
          table: 'order items',
          column: 'buyer_name',
          value: 'Mr JOHN DOE junior',
          row: { id: 7, buyer_name: 'Mr JOHN DOE junior', note: null },
        },
      ],
    },
    {
      project_id: 'newest',
      project_name: 'Empty',
      provider: 'MySQL',
      theme_color: 'blue',
      searched: true,
      matches: [],
    },
  ],
});

function show() {
  renderRoutes({ '/search': <SearchPage /> }, { at: '/search' });
}

beforeAll(installDomShims);
beforeEach(() => vi.clearAllMocks());

describe('SearchPage', () => {
  it('searches a suggestion at once through the newest project and shows the groups', async () => {
    call.mockResolvedValue(ONE_MATCH);
    show();
    expect(document.activeElement?.id).toBe('global-search-input');
    fireEvent.click(screen.getByRole('button', { name: /Search by name/ }));
    expect(call).toHaveBeenCalledExactlyOnceWith(
      'project-proxy',
      { project_id: 'newest', action: 'cross-db-search', payload: { term: 'John Doe' } },
      expect.anything(),
    );

    const summary = await screen.findByTestId('search-summary');
    expect(summary.textContent).toMatch(/^1 match across 1\/2 projects · \d+\.\ds$/);
    const groups = screen.getAllByTestId('search-group');
    expect(groups).toHaveLength(1);
    const group = within(groups[0]);
    expect(group.getByText('Neon ∙ 1 match')).toBeInTheDocument();
    expect(group.getByText('Error')).toBeInTheDocument();
    expect(group.getByText('1 table could not be searched: logs (timeout)')).toBeInTheDocument();
    expect(groups[0].querySelector('mark')?.textContent).toBe('JOHN DOE');

    // The row opens on click; " View" goes to the table without toggling it.
    fireEvent.click(group.getByText('order items'));
    expect(group.getByText('Row Data')).toBeInTheDocument();
    expect(group.getByText('null')).toBeInTheDocument();
    fireEvent.click(group.getByRole('button', { name: 'View' }));
    expect(where().path).toBe('/project/older/table/order%20items');
  });

  it.each([
    [1, 'No matches for "John Doe" across 1 project.'],
    [3, 'No matches for "John Doe" across 3 projects.'],
  ])('says when nothing matches in %i searched projects', async (searched, text) => {
    call.mockResolvedValue(answer({ projects_searched: searched }));
    show();
    fireEvent.click(screen.getByRole('button', { name: /Search by name/ }));
    expect(await screen.findByRole('heading', { name: 'No results found' })).toBeInTheDocument();
    expect(
      screen.getByText(`${text} Try a different search term or check your Management API keys.`),
    ).toBeInTheDocument();
  });

  it('shows a failed search in a red box', async () => {
    call.mockResolvedValue(
      answer({ error: 'The search term is too long (at most 200 characters).' }),
    );
    show();
    fireEvent.click(screen.getByRole('button', { name: /Search by ID/ }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'The search term is too long (at most 200 characters).',
    );
    expect(screen.queryByTestId('search-group')).toBeNull();
  });

  it('clearing the box while a search runs returns to the suggestions', async () => {
    call.mockReturnValue(new Promise(() => {}));
    show();
    const box = screen.getByRole('textbox');
    fireEvent.change(box, { target: { value: 'john' } });
    await waitFor(() => expect(call).toHaveBeenCalledOnce());
    expect(screen.getByLabelText('Searching', { selector: 'div' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(screen.getByText('Try searching for:')).toBeInTheDocument();
    expect(box).toHaveValue('');
    expect(document.activeElement).toBe(box);
  });
});
