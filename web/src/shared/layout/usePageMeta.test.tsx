import { renderHook } from '@testing-library/react';
import { usePageMeta } from './usePageMeta';

function meta(attribute: 'name' | 'property', key: string) {
  const found = document.head.querySelectorAll(`meta[${attribute}="${key}"]`);
  expect(found.length).toBeLessThanOrEqual(1);
  return found[0]?.getAttribute('content') ?? null;
}

beforeEach(() => {
  document.head.innerHTML = '<meta name="description" content="from the entry page">';
  document.title = 'before';
});

describe('usePageMeta', () => {
  it.each([
    // [title, workspace, project, document title]
    ['Dashboard', undefined, undefined, 'Dashboard | Varnel'],
    ['Dashboard', 'Acme', undefined, 'Acme | Varnel'],
    ['Schema', 'Acme', 'Billing DB', 'Billing DB | Varnel'],
    ['Schema', undefined, 'Billing DB', 'Billing DB | Varnel'],
    ['Schema', '  ', '', 'Schema | Varnel'],
    ['404 - Page Not Found', null, null, '404 - Page Not Found | Varnel'],
  ])('title %j, workspace %j, project %j → %j', (title, workspace, project, expected) => {
    renderHook(() => usePageMeta(title, 'About the page', undefined, workspace, project));
    expect(document.title).toBe(expected);
    const name = expected.replace(' | Varnel', '');
    expect(meta('property', 'og:title')).toBe(name);
    expect(meta('name', 'twitter:title')).toBe(name);
  });

  it('sets the description everywhere, creating missing elements and reusing existing ones', () => {
    renderHook(() => usePageMeta('Logs', 'All project logs', 'logs, errors'));
    expect(meta('name', 'description')).toBe('All project logs');
    expect(meta('property', 'og:description')).toBe('All project logs');
    expect(meta('name', 'twitter:description')).toBe('All project logs');
    expect(meta('property', 'og:site_name')).toBe('Varnel');
    expect(meta('name', 'keywords')).toBe('logs, errors');
  });

  it('leaves the keywords alone when none are given', () => {
    document.head.insertAdjacentHTML('beforeend', '<meta name="keywords" content="kept">');
    renderHook(() => usePageMeta('Logs', 'desc'));
    expect(meta('name', 'keywords')).toBe('kept');
  });

  it('follows changed inputs on a later render', () => {
    const { rerender } = renderHook(
      ({ project }: { project?: string }) =>
        usePageMeta('Overview', 'desc', undefined, 'Acme', project),
      { initialProps: {} },
    );
    expect(document.title).toBe('Acme | Varnel');
    rerender({ project: 'Shop' });
    expect(document.title).toBe('Shop | Varnel');
    expect(meta('property', 'og:title')).toBe('Shop');
  });
});
