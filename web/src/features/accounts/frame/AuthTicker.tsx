import { useEffect, useState } from 'react';
import { nextTickerRow, TICKER_INTERVAL_MS, TICKER_PHRASES } from './ticker';

const ROW_REM = 1.75;
// Once the repeated first phrase has scrolled into place, jump back to the real first row
// without animation.
const ROWS = [...TICKER_PHRASES, TICKER_PHRASES[0]];

/** One phrase at a time; every 3 seconds the next one scrolls up into place. */
export function AuthTicker() {
  const [row, setRow] = useState(0);
  const [animated, setAnimated] = useState(true);

  useEffect(() => {
    const timer = setInterval(() => {
      setAnimated(true);
      setRow((current) => nextTickerRow(current));
    }, TICKER_INTERVAL_MS);
    return () => clearInterval(timer);
  }, []);

  const index = row % TICKER_PHRASES.length;
  const wrapEnd = () => {
    if (row === TICKER_PHRASES.length) {
      setAnimated(false);
      setRow(0);
    }
  };

  return (
    <div className="relative h-7 overflow-hidden">
      <div
        className={
          animated ? 'transition-transform duration-500 ease-out motion-reduce:transition-none' : ''
        }
        style={{ transform: `translateY(-${row * ROW_REM}rem)` }}
        onTransitionEnd={wrapEnd}
      >
        {ROWS.map((phrase, i) => (
          <p
            key={`${phrase}-${i}`}
            aria-hidden={i !== row}
            className="flex h-7 items-center justify-center text-lg font-semibold tracking-tight"
          >
            {phrase}
          </p>
        ))}
      </div>
      <span className="sr-only" data-testid="ticker-current">
        {TICKER_PHRASES[index]}
      </span>
    </div>
  );
}
