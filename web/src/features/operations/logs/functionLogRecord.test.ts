import { format } from 'date-fns';
import { functionLogView } from './functionLogRecord';

describe('functionLogView', () => {
  it('fills every missing member with its fallback', () => {
    expect(functionLogView({}, 3)).toEqual({
      key: '3',
      method: 'POST',
      status: '?',
      failed: false,
      duration: '0ms',
      time: '—',
      line: '',
      host: null,
      rawJson: '{}',
    });
  });

  it('shows a complete record as given, the time in local time with milliseconds', () => {
    const timestamp = '2026-05-06T07:08:09.123Z';
    const view = functionLogView(
      {
        id: 'r1',
        method: 'GET',
        status_code: 200,
        execution_time_ms: 42,
        timestamp,
        path: '/hello',
        url: 'https://x.example/hello',
        host: 'x.example',
        metadata: { region: 'eu' },
      },
      0,
    );
    expect(view).toMatchObject({
      key: 'r1',
      method: 'GET',
      status: '200',
      failed: false,
      duration: '42ms',
      time: format(new Date(timestamp), 'yyyy-MM-dd HH:mm:ss.SSS'),
      line: '/hello',
      host: 'x.example',
      rawJson: '{\n  "region": "eu"\n}',
    });
  });

  it.each([
    [{ status_code: 404 }, '404', true],
    [{ status_code: 400 }, '400', true],
    [{ status_code: 399 }, '399', false],
    [{ status_code: 500 }, '500', true],
    [{ status_code: 0 }, '0', false],
  ])('status %j → badge %s, failure %s', (record, status, failed) => {
    expect(functionLogView(record, 0)).toMatchObject({ status, failed });
  });

  it.each([
    [{ path: '/p', url: 'u', event_message: 'e' }, '/p'],
    [{ url: 'u', event_message: 'e' }, 'u'],
    [{ event_message: 'e' }, 'e'],
    [{ path: '', url: '', event_message: 'e' }, 'e'],
  ])('main line of %j is %s', (record, line) => {
    expect(functionLogView(record, 0).line).toBe(line);
  });

  it('keeps a zero id and an unreadable time safe', () => {
    expect(functionLogView({ id: 0, timestamp: 'not a time' }, 5)).toMatchObject({
      key: '0',
      time: '—',
    });
  });
});
