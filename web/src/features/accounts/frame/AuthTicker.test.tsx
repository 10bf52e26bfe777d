import { act, render, screen } from '@testing-library/react';
import { AuthTicker } from './AuthTicker';
import { TICKER_PHRASES } from './ticker';

describe('AuthTicker', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows each phrase for 3 seconds in order and wraps after the last', () => {
    render(<AuthTicker />);
    const current = () => screen.getByTestId('ticker-current').textContent;
    const seen = [current()];
    for (let step = 0; step < TICKER_PHRASES.length + 1; step++) {
      act(() => vi.advanceTimersByTime(2999));
      expect(current()).toBe(seen[seen.length - 1]);
      act(() => vi.advanceTimersByTime(1));
      seen.push(current());
    }
    expect(seen).toEqual([...TICKER_PHRASES, TICKER_PHRASES[0], TICKER_PHRASES[1]]);
  });
});
