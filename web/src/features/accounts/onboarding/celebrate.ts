import confetti from 'canvas-confetti';

const DURATION_MS = 3000;
const BURST_EVERY_MS = 250;

function between(min: number, max: number) {
  return Math.random() * (max - min) + min;
}

/** Three seconds of confetti from both sides, thinning out; answers a function that stops it. */
export function celebrate(): () => void {
  const end = Date.now() + DURATION_MS;
  const timer = setInterval(() => {
    const remaining = end - Date.now();
    if (remaining <= 0) {
      clearInterval(timer);
      return;
    }
    const particleCount = 50 * (remaining / DURATION_MS);
    const shared = { startVelocity: 30, spread: 360, ticks: 60, zIndex: 100, particleCount };
    confetti({ ...shared, origin: { x: between(0.1, 0.3), y: between(-0.2, 0.8) } });
    confetti({ ...shared, origin: { x: between(0.7, 0.9), y: between(-0.2, 0.8) } });
  }, BURST_EVERY_MS);
  return () => clearInterval(timer);
}
