import { fetchDeletedRecords } from './deleted-records';

function stubArchive(total: number) {
  const fetchMock = vi.fn(
    async () =>
      new Response(JSON.stringify([]), {
        status: 200,
        headers: { 'Content-Type': 'application/json', 'Content-Range': `*/${total}` },
      }),
  );
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

function requested(fetchMock: ReturnType<typeof stubArchive>) {
  const [input, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
  const url = new URL(input);
  return { params: url.searchParams, headers: new Headers(init.headers) };
}

afterEach(() => vi.unstubAllGlobals());

describe('fetchDeletedRecords', () => {
  it('reads the first page of unrestored entries, newest first, with an exact total', async () => {
    const fetchMock = stubArchive(26);
    const page = await fetchDeletedRecords({
      table: '',
      keyword: '',
      showRestored: false,
      page: 0,
    });
    const { params, headers } = requested(fetchMock);
    expect(page.total).toBe(26);
    expect(params.get('order')).toBe('deleted_at.desc');
    expect(params.get('offset')).toBe('0');
    expect(params.get('limit')).toBe('25');
    expect(params.get('restored')).toBe('eq.false');
    expect(params.has('or')).toBe(false);
    expect(headers.get('Prefer')).toContain('count=exact');
  });

  it('keeps a keyword with commas, parentheses and quotes literal inside the or-filter', async () => {
    const fetchMock = stubArchive(0);
    await fetchDeletedRecords({
      table: 'a_b',
      keyword: 'x),restored.eq.true,(y "q" 5%',
      showRestored: false,
      page: 2,
    });
    const { params } = requested(fetchMock);
    const pattern = '"%x),restored.eq.true,(y \\"q\\" 5\\\\%%"';
    expect(params.get('or')).toBe(`(table_name.ilike.${pattern},original_id.ilike.${pattern})`);
    // The other conditions are untouched by the keyword.
    expect(params.get('restored')).toBe('eq.false');
    expect(params.get('table_name')).toBe('ilike.%a\\_b%');
    expect(params.get('offset')).toBe('50');
  });

  it('shows restored entries too when asked', async () => {
    const fetchMock = stubArchive(0);
    await fetchDeletedRecords({ table: '', keyword: '', showRestored: true, page: 0 });
    expect(requested(fetchMock).params.has('restored')).toBe(false);
  });
});
