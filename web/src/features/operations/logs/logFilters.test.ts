import {
  countLogs,
  filterProjectLogs,
  filterWorkspaceLogs,
  levelTone,
  projectLevelChoices,
  projectSourceChoices,
  workspaceLevelChoices,
} from './logFilters';
import type { LogEntry } from './types';

function entry(id: string, fields: Partial<LogEntry>): LogEntry {
  return {
    id,
    level: 'info',
    source: 'app',
    message: '',
    metadata: {},
    created_at: '2026-03-04T10:20:30Z',
    ...fields,
  };
}

const LOGS: LogEntry[] = [
  entry('a', { level: 'error', source: 'insert', message: 'Insert failed on orders' }),
  entry('b', { level: 'Error', source: 'Postgres', message: 'deadlock detected' }),
  entry('c', {
    level: 'ERROR',
    source: 'cron',
    message: 'job failed',
    metadata: { job: 'nightly' },
  }),
  entry('d', { level: 'warning', source: 'api', message: 'slow response', metadata: null }),
  entry('e', { level: 'info', source: 'app', message: 'Backup done', metadata: { id: 'bk-42' } }),
  entry('f', { level: '', source: null, message: 'no level', created_at: '2025-12-31T23:00:00Z' }),
  entry('g', { level: null, source: 'APP', message: null }),
];

const ids = (list: readonly LogEntry[]) => list.map((e) => e.id);

describe('workspace Logs Center', () => {
  it('offers each level once, upper-cased and sorted, without empty ones', () => {
    expect(workspaceLevelChoices(LOGS)).toEqual(['ERROR', 'INFO', 'WARNING']);
  });

  it.each<[string, string, string[]]>([
    ['all', '', ['a', 'b', 'c', 'd', 'e', 'f', 'g']],
    ['ERROR', '', ['a', 'b', 'c']],
    ['WARNING', '', ['d']],
    ['all', 'NIGHTLY', ['c']], // only inside metadata
    ['all', 'bk-42', ['e']],
    ['all', 'postgres', ['b']], // the source counts
    ['ERROR', 'failed', ['a', 'c']],
    ['all', ' deadlock', []], // the text is not trimmed: nothing precedes this message
    ['all', '2026-03-04', []], // the time is not searched here
    ['all', '"job"', ['c']], // the JSON form of metadata
  ])('level %s, search %j → %j', (level, search, expected) => {
    expect(ids(filterWorkspaceLogs(LOGS, level, search))).toEqual(expected);
  });

  it('counts over every loaded row, whatever the case of the level', () => {
    expect(countLogs(LOGS)).toEqual({ total: 7, errors: 3, warnings: 1 });
    expect(countLogs([])).toEqual({ total: 0, errors: 0, warnings: 0 });
  });

  it.each([
    ['error', 'error'],
    ['Error', 'error'],
    ['WARNING', 'warning'],
    ['warn', 'normal'],
    ['info', 'normal'],
    [null, 'normal'],
  ])('level %j is drawn as %s', (level, tone) => {
    expect(levelTone(level)).toBe(tone);
  });
});

describe('project log page', () => {
  it('offers lower-cased levels and sources in order of first appearance', () => {
    expect(projectLevelChoices(LOGS)).toEqual(['error', 'warning', 'info']);
    expect(projectSourceChoices(LOGS)).toEqual(['insert', 'postgres', 'cron', 'api', 'app']);
  });

  it.each<[string, string, string, string[]]>([
    ['all', 'all', '', ['a', 'b', 'c', 'd', 'e', 'f', 'g']],
    ['error', 'all', '', ['a', 'b', 'c']],
    ['error', 'postgres', '', ['b']],
    ['all', 'app', '', ['e', 'g']],
    ['all', 'all', '  FAILED  ', ['a', 'c']], // trimmed and lower-cased
    ['all', 'all', '2026-03-04', ['a', 'b', 'c', 'd', 'e', 'g']], // the time is searched here
    ['all', 'all', '2025-12-31', ['f']],
    ['all', 'all', 'nightly', ['c']],
    ['all', 'all', 'null', []], // missing members are left out, not written as "null"
    ['all', 'all', 'warning', ['d']], // the level is searched too
  ])('level %s, source %s, search %j → %j', (level, source, search, expected) => {
    expect(ids(filterProjectLogs(LOGS, { level, source, search }))).toEqual(expected);
  });
});
