import { useEffect } from 'react';

export const PRODUCT_NAME = 'Varnel';

function given(value: string | null | undefined): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

/** The name a page is known by: the project's, else the workspace's, else its own title. */
export function pageName(
  title: string,
  workspaceName?: string | null,
  projectName?: string | null,
) {
  if (given(projectName)) return projectName;
  if (given(workspaceName)) return workspaceName;
  return title;
}

function setMeta(attribute: 'name' | 'property', key: string, content: string) {
  let element = document.head.querySelector<HTMLMetaElement>(`meta[${attribute}="${key}"]`);
  if (!element) {
    element = document.createElement('meta');
    element.setAttribute(attribute, key);
    document.head.appendChild(element);
  }
  element.setAttribute('content', content);
}

/**
 * Sets the window title ("<page> | Varnel") and the description, keywords, Open Graph and
 * Twitter head elements, creating any that are missing. Runs again whenever an input changes.
 */
export function usePageMeta(
  title: string,
  description: string,
  keywords?: string | null,
  workspaceName?: string | null,
  projectName?: string | null,
): void {
  useEffect(() => {
    const name = pageName(title, workspaceName, projectName);
    document.title = `${name} | ${PRODUCT_NAME}`;
    setMeta('name', 'description', description);
    if (given(keywords)) setMeta('name', 'keywords', keywords);
    setMeta('property', 'og:title', name);
    setMeta('property', 'og:description', description);
    setMeta('property', 'og:site_name', PRODUCT_NAME);
    setMeta('name', 'twitter:title', name);
    setMeta('name', 'twitter:description', description);
  }, [title, description, keywords, workspaceName, projectName]);
}
