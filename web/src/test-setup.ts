import '@testing-library/jest-dom/vitest';

// jsdom has no ResizeObserver; Radix form controls (checkbox, switch, slider) measure themselves.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;
