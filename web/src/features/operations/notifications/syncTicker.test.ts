import { FIRST_SYNC_MS, SYNC_EVERY_MS, startSyncTicker } from './syncTicker';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

type Sync = (projectId: string) => Promise<unknown>;

function ticker(projects: { current: string[] | undefined }, sync = vi.fn<Sync>(async () => ({}))) {
  const stop = startSyncTicker({ projectIds: () => projects.current, sync });
  return { stop, sync };
}

const calledIds = (sync: { mock: { calls: unknown[][] } }) => sync.mock.calls.map(([id]) => id);

it('runs at 5 s, then at 60 s, 120 s …, one request per project each round', async () => {
  const { sync, stop } = ticker({ current: ['p1', 'p2'] });
  await vi.advanceTimersByTimeAsync(FIRST_SYNC_MS - 1);
  expect(sync).not.toHaveBeenCalled();
  await vi.advanceTimersByTimeAsync(1);
  expect(calledIds(sync)).toEqual(['p1', 'p2']);
  await vi.advanceTimersByTimeAsync(SYNC_EVERY_MS - FIRST_SYNC_MS - 1);
  expect(sync).toHaveBeenCalledTimes(2);
  await vi.advanceTimersByTimeAsync(1);
  expect(sync).toHaveBeenCalledTimes(4);
  await vi.advanceTimersByTimeAsync(SYNC_EVERY_MS);
  expect(sync).toHaveBeenCalledTimes(6);
  stop();
});

it('sends nothing without projects and picks up a project added later, without a restart', async () => {
  const projects: { current: string[] | undefined } = { current: undefined };
  const { sync, stop } = ticker(projects);
  await vi.advanceTimersByTimeAsync(FIRST_SYNC_MS);
  projects.current = [];
  await vi.advanceTimersByTimeAsync(SYNC_EVERY_MS);
  expect(sync).not.toHaveBeenCalled();
  projects.current = ['p-new'];
  await vi.advanceTimersByTimeAsync(SYNC_EVERY_MS);
  expect(calledIds(sync)).toEqual(['p-new']);
  stop();
});

it('keeps going when a project fails, synchronously or not', async () => {
  const sync = vi.fn<Sync>(async (id: string) => {
    if (id === 'bad') throw new Error('down');
    return {};
  });
  const throwsAtOnce = vi.fn<Sync>((id: string) => {
    if (id === 'bad') throw new Error('at once');
    return sync(id);
  });
  const { stop } = ticker({ current: ['bad', 'good'] }, throwsAtOnce);
  await vi.advanceTimersByTimeAsync(FIRST_SYNC_MS);
  await vi.advanceTimersByTimeAsync(SYNC_EVERY_MS - FIRST_SYNC_MS);
  expect(calledIds(throwsAtOnce)).toEqual(['bad', 'good', 'bad', 'good']);
  stop();
});

it('does nothing after stop, even for a round already due', async () => {
  const { sync, stop } = ticker({ current: ['p1'] });
  stop();
  await vi.advanceTimersByTimeAsync(3 * SYNC_EVERY_MS);
  expect(sync).not.toHaveBeenCalled();
  expect(vi.getTimerCount()).toBe(0);
});

it('skips a round while the previous one is still waiting', async () => {
  let release!: () => void;
  const slow = vi.fn<Sync>(() => new Promise<void>((resolve) => (release = resolve)));
  const { stop } = ticker({ current: ['p1'] }, slow);
  await vi.advanceTimersByTimeAsync(FIRST_SYNC_MS);
  await vi.advanceTimersByTimeAsync(2 * SYNC_EVERY_MS);
  expect(slow).toHaveBeenCalledTimes(1);
  release();
  await vi.advanceTimersByTimeAsync(SYNC_EVERY_MS);
  expect(slow).toHaveBeenCalledTimes(2);
  stop();
});
