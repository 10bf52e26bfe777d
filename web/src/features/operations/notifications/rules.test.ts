import {
  filterNotifications,
  inAppRoute,
  notificationHeadline,
  notificationTarget,
  unreadCount,
  unreadNotifications,
  type ReadFilter,
} from './rules';

function row(id: string, is_read: boolean, project_id: string | null) {
  return { id, is_read, project_id };
}

const LIST = [
  row('n1', false, 'p1'),
  row('n2', true, 'p1'),
  row('n3', false, 'p2'),
  row('n4', true, null),
  row('n5', false, null),
];

describe('filterNotifications', () => {
  it.each<[ReadFilter, string, string[]]>([
    ['all', 'all', ['n1', 'n2', 'n3', 'n4', 'n5']],
    ['unread', 'all', ['n1', 'n3', 'n5']],
    ['read', 'all', ['n2', 'n4']],
    ['all', 'p1', ['n1', 'n2']],
    ['unread', 'p1', ['n1']],
    ['read', 'p2', []],
    ['all', 'p-unknown', []],
  ])('read state %s, project %s → %j (order kept)', (readFilter, project, ids) => {
    expect(filterNotifications(LIST, readFilter, project).map((n) => n.id)).toEqual(ids);
  });

  it('filters only within the loaded window: unread rows beyond it are not counted', () => {
    const loaded = Array.from({ length: 100 }, (_, i) => row(`n${i}`, i % 4 === 0, 'p1'));
    expect(filterNotifications(loaded, 'unread', 'all')).toHaveLength(75);
  });
});

describe('mark all and unread counts', () => {
  it('marks every unread loaded row, whatever the filters on screen', () => {
    // The page shows project p2 and "Read": nothing unread is visible, yet all three are sent.
    expect(filterNotifications(LIST, 'read', 'p2')).toEqual([]);
    expect(unreadNotifications(LIST).map((n) => n.id)).toEqual(['n1', 'n3', 'n5']);
  });

  it.each<[readonly { is_read: boolean }[] | undefined, number | undefined]>([
    [undefined, undefined],
    [[], 0],
    [LIST, 3],
    [[{ is_read: true }], 0],
  ])('unread count of %j is %s', (list, count) => {
    expect(unreadCount(list)).toBe(count);
  });
});

describe('notificationTarget', () => {
  const id = '0b7c6a9e-1111-4222-8333-944445555666';
  const marker = `notification=new&notificationId=${id}`;
  it.each<[string | null, string | null, string]>([
    ['/project/p1/table/orders?page=2', 'orders', `/project/p1/table/orders?page=2&${marker}`],
    ['/project/p1/table/orders', null, `/project/p1/table/orders?${marker}`],
    [null, 'orders', `/project/p9/table/orders?${marker}`],
    [null, 'order items', `/project/p9/table/order%20items?${marker}`],
    [null, 'a/b?c&d', `/project/p9/table/a%2Fb%3Fc%26d?${marker}`],
    [null, null, `/project/p9/table/?${marker}`],
    ['', 'orders', `/project/p9/table/orders?${marker}`],
    // Only routes of the app are followed; anything else falls back to the table.
    ['https://elsewhere.example/x', 'orders', `/project/p9/table/orders?${marker}`],
    ['//elsewhere.example/x', 'orders', `/project/p9/table/orders?${marker}`],
    ['javascript:alert(1)', null, `/project/p9/table/?${marker}`],
  ])('action_url %j, table %j → %s', (action_url, table_name, target) => {
    expect(notificationTarget({ id, action_url, table_name }, 'p9')).toBe(target);
  });

  it.each([
    ['/project/p1/table/orders', '/project/p1/table/orders'],
    ['/\\elsewhere.example', null],
    ['project/p1', null],
    [null, null],
  ])('inAppRoute(%j) → %j', (url, expected) => {
    expect(inAppRoute(url)).toBe(expected);
  });
});

describe('notificationHeadline', () => {
  const projects = [
    { id: 'p1', name: 'Shop' },
    { id: 'p2', name: 'Ledger' },
  ];
  it.each([
    [{ project_id: 'p1', table_name: 'orders', title: '3 new rows' }, 'Shop - orders: 3 new rows'],
    [{ project_id: null, table_name: null, title: 'Hello' }, 'Unknown project - general: Hello'],
    [{ project_id: 'gone', table_name: '', title: 'X' }, 'Unknown project - general: X'],
  ])('%j → %s', (notification, headline) => {
    expect(notificationHeadline(notification, projects)).toBe(headline);
  });

  it('names no project while the project list is not loaded', () => {
    expect(notificationHeadline({ project_id: 'p1', table_name: 't', title: 'T' }, undefined)).toBe(
      'Unknown project - t: T',
    );
  });
});
