import { isPathActive } from '@/lib/paths';

describe('isPathActive', () => {
  it.each([
    // [pathname, target, exact, active]
    ['/', '/', true, true],
    ['/notifications', '/', true, false],
    ['/notifications', '/', false, false],
    ['/finance/overview', '/finance', false, true],
    ['/finance', '/finance', false, true],
    ['/financial', '/finance', false, false],
    ['/project/1', '/project/1', false, true],
    ['/project/1/table/users', '/project/1', false, true],
    ['/project/12', '/project/1', false, false],
    ['/agent/varnel-ai/insights', '/agent', false, true],
    ['/finance/overview/', '/finance/overview', true, true],
    ['/finance/overview/x', '/finance/overview', true, false],
  ])('%s vs %s (exact %s) → %s', (pathname, target, exact, active) => {
    expect(isPathActive(pathname, target, exact)).toBe(active);
  });
});
