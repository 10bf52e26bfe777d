/**
 * Whether a navigation entry for `target` is active on `pathname`. Exact entries match only
 * their own path; the others also match any path below them, at a segment boundary, so that
 * "/project/1" is not active on "/project/12".
 */
export function isPathActive(pathname: string, target: string, exact = false): boolean {
  const path = trimTrailingSlash(pathname);
  const base = trimTrailingSlash(target);
  if (path === base) return true;
  if (exact) return false;
  return base === '/' ? false : path.startsWith(`${base}/`);
}

function trimTrailingSlash(path: string): string {
  return path.length > 1 && path.endsWith('/') ? path.replace(/\/+$/, '') || '/' : path;
}
