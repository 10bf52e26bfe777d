import { lazy, type ComponentType, type LazyExoticComponent } from 'react';

/** `React.lazy` for a module that exports the component by name. */
export function lazyNamed<K extends string, M extends Record<K, ComponentType>>(
  load: () => Promise<M>,
  name: K,
): LazyExoticComponent<M[K]> {
  return lazy(async () => ({ default: (await load())[name] }));
}
