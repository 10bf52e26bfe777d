import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen } from '@testing-library/react';
import { callService } from '@/backend/callService';
import { FilePreview, type PreviewTarget } from './FilePreview';

vi.mock('@/backend/callService', () => ({ callService: vi.fn() }));
const call = vi.mocked(callService);

function show(target: PreviewTarget) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <FilePreview projectId="p1" target={target} onClose={() => undefined} />
    </QueryClientProvider>,
  );
}

const SIGNED = 'https://ref.supabase.co/storage/v1/object/sign/docs/notes.txt?token=t';

describe('FilePreview', () => {
  beforeEach(() => call.mockReset());

  it('reads a stored text file through the backend, never from the storage host', async () => {
    call.mockResolvedValue({ text: 'first line\nsecond', truncated: false });
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    show({ url: SIGNED, file: { bucket: 'docs', path: 'notes.txt' } });
    expect(await screen.findByText(/first line/)).toBeInTheDocument();
    expect(call).toHaveBeenCalledWith(
      'project-proxy',
      { project_id: 'p1', action: 'get-file-text', table: 'docs', search: 'notes.txt' },
      expect.anything(),
    );
    expect(fetchSpy).not.toHaveBeenCalled();
    fetchSpy.mockRestore();
  });

  it('says so when the text cannot be read', async () => {
    call.mockResolvedValue({ error: 'Only text files can be shown as text.' });
    show({ url: SIGNED, file: { bucket: 'docs', path: 'notes.txt' } });
    expect(await screen.findByText('Failed to load text content')).toBeInTheDocument();
  });

  it("tells a stored file's kind by its path, not by the signed address", () => {
    const pdf = SIGNED.replace('notes.txt', 'a.pdf');
    show({ url: pdf, file: { bucket: 'docs', path: 'a.pdf' } });
    expect(screen.getByTitle('PDF')).toHaveAttribute('src', pdf);
    expect(screen.queryByRole('img')).toBeNull();
  });

  it('shows a text address that is not a stored file in a frame', () => {
    show({ url: 'https://example.com/readme.txt' });
    expect(screen.getByTitle('Preview')).toHaveAttribute('src', 'https://example.com/readme.txt');
    expect(call).not.toHaveBeenCalled();
  });
});
