/** Pause after each successful check, so a scan never floods the user's databases. */
export const SCAN_SPACING_MS = 1_500;
/** Seconds the "Refresh All" button stays disabled after a scan starts. */
export const SCAN_COOLDOWN_S = 10;

export interface ScanSteps<P, R> {
  check: (project: P) => Promise<R>;
  onChecked: (project: P, result: R) => void;
  onFailed: (project: P, error: unknown) => void;
  sleep: (ms: number) => Promise<void>;
}

/**
 * Checks the projects strictly one after another in list order. A success is followed by the
 * pause; a failure goes on with the next project at once.
 */
export async function runScan<P, R>(projects: readonly P[], steps: ScanSteps<P, R>) {
  for (const project of projects) {
    let result: R;
    try {
      result = await steps.check(project);
    } catch (error) {
      steps.onFailed(project, error);
      continue;
    }
    steps.onChecked(project, result);
    await steps.sleep(SCAN_SPACING_MS);
  }
}

/** Whether "Refresh All" may start now. */
export function canStartScan(hasProjects: boolean, scanning: boolean, cooldown: number) {
  return hasProjects && !scanning && cooldown <= 0;
}

export function scanButtonLabel(cooldown: number): string {
  return cooldown > 0 ? `Wait ${cooldown}s` : 'Refresh All';
}
