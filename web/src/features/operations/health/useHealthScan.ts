import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from '@/components/ui/use-toast';
import { checkProjectHealth, type HealthCheck } from './data/check';
import {
  checkedCard,
  failedCard,
  initialCards,
  mergeCards,
  startScanCards,
  type HealthCard,
  type HealthProject,
} from './overview';
import { canStartScan, runScan, SCAN_COOLDOWN_S } from './scan';
import type { HealthSnapshot } from './snapshots';

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The overview's cards and its "Refresh All" scan. The cards start from the stored snapshots
 * once both the project list and the snapshots have loaded; a card checked in this session
 * keeps what the check found when the project list is read again.
 */
export function useHealthScan(
  projects: readonly HealthProject[] | undefined,
  snapshots: readonly HealthSnapshot[] | undefined,
) {
  // Cards changed by this session's scans; the rest show their stored state.
  const [sessionCards, setSessionCards] = useState<HealthCard[] | null>(null);
  const [scanning, setScanning] = useState(false);
  const [cooldown, setCooldown] = useState(0);
  const [lastUpdated, setLastUpdated] = useState<Date | null>(null);
  const running = useRef(false);

  const stored = useMemo(
    () => (projects && snapshots ? initialCards(projects, snapshots) : null),
    [projects, snapshots],
  );
  const cards = useMemo(
    () => (stored ? mergeCards(sessionCards, stored) : null),
    [stored, sessionCards],
  );

  useEffect(() => {
    if (cooldown <= 0) return;
    const timer = setTimeout(() => setCooldown((left) => Math.max(0, left - 1)), 1_000);
    return () => clearTimeout(timer);
  }, [cooldown]);

  const refreshAll = useCallback(async () => {
    if (!projects || running.current || !canStartScan(true, scanning, cooldown)) return;
    running.current = true;
    setScanning(true);
    setCooldown(SCAN_COOLDOWN_S);
    setSessionCards(startScanCards(cards ?? initialCards(projects, [])));
    const scanStart = new Date();
    const unsaved: string[] = [];
    const update = (id: string, change: (card: HealthCard) => HealthCard) =>
      setSessionCards((current) =>
        (current ?? []).map((card) => (card.project_id === id ? change(card) : card)),
      );

    await runScan<HealthProject, HealthCheck>(projects, {
      check: (project) => checkProjectHealth(project.id, 'overview'),
      onChecked: (project, check) => {
        if (check.saveError) unsaved.push(`${project.name}: ${check.saveError.message}`);
        update(project.id, (card) =>
          checkedCard(card, check.snapshot, check.measurement, scanStart),
        );
      },
      onFailed: (project, error) => {
        console.error(`Health check failed for ${project.name}:`, error);
        update(project.id, (card) => failedCard(card, error));
      },
      sleep,
    });

    setLastUpdated(scanStart);
    setScanning(false);
    running.current = false;
    if (unsaved.length > 0) {
      // The figures are shown, but they will be missing from the history: say so.
      toast({
        variant: 'destructive',
        title: 'Snapshots not saved',
        description: `The scan finished, but these results could not be stored: ${unsaved.join('; ')}`,
      });
    } else {
      toast({
        title: 'Health Scan Complete',
        description: 'All database metrics have been synchronized.',
      });
    }
  }, [projects, cards, scanning, cooldown]);

  return { cards, scanning, cooldown, lastUpdated, refreshAll };
}
