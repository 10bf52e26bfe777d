import { autoLayout, type LayoutInput } from './autoLayout';

// Runs the layered layout off the main thread; one answer per request.
self.onmessage = (event: MessageEvent<LayoutInput>) => {
  self.postMessage(autoLayout(event.data));
};
