import type { LayoutInput } from './autoLayout';
import type { Positions } from './layoutRules';

function layoutInWorker(input: LayoutInput): Promise<Positions> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./layoutWorker.ts', import.meta.url), { type: 'module' });
    worker.onmessage = (event: MessageEvent<Positions>) => {
      worker.terminate();
      resolve(event.data);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      reject(new Error(event.message || 'layout worker failed'));
    };
    worker.postMessage(input);
  });
}

// The fallback is loaded only when needed, so the page's own chunk carries no layout library.
async function layoutHere(input: LayoutInput): Promise<Positions> {
  const { layoutInChunks } = await import('./layoutInChunks');
  return layoutInChunks(input);
}

/**
 * Lays the tables out in a worker; where a worker cannot start (an engine without module
 * workers, a content policy that refuses it) the layout runs here in chunks instead.
 */
export async function runAutoLayout(input: LayoutInput): Promise<Positions> {
  if (typeof Worker === 'undefined') return layoutHere(input);
  try {
    return await layoutInWorker(input);
  } catch {
    return layoutHere(input);
  }
}
