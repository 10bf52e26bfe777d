import { describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/react';
import { ErrorBoundary } from './ErrorBoundary';

function Broken(): never {
  throw new Error('render failed');
}

describe('ErrorBoundary', () => {
  it('replaces everything with one paragraph when rendering throws', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { container } = render(
      <ErrorBoundary>
        <h1>Dashboard</h1>
        <Broken />
      </ErrorBoundary>,
    );
    expect(container.innerHTML).toBe('<p>Something went wrong. Please refresh the page.</p>');
    expect(screen.queryByRole('button')).toBeNull();
    vi.restoreAllMocks();
  });
});
