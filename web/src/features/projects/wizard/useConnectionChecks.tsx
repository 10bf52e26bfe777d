import { useState } from 'react';
import type { ConnectionTestAnswer } from '@/backend/proxies';
import { toast } from '@/components/ui/use-toast';
import { cn } from '@/lib/utils';
import { errorText, fail } from './feedback';

export type TestAnswer = ConnectionTestAnswer;

export interface TestOutcome {
  ok: boolean;
  error: string;
}

/**
 * The state of the wizard's connection test and database listing. One test result is shown at a
 * time; any edit of the credentials it covered clears it.
 */
export function useConnectionChecks() {
  const [outcome, setOutcome] = useState<TestOutcome | null>(null);
  const [testing, setTesting] = useState(false);
  const [fetching, setFetching] = useState(false);

  const reset = () => setOutcome(null);

  /** Runs `call` unless `check` names a problem; true when the server accepted the credentials. */
  async function test(
    check: () => string | null,
    call: () => Promise<TestAnswer>,
    success: string,
    fallback: string,
  ): Promise<boolean> {
    const problem = check();
    if (problem) {
      fail(problem);
      return false;
    }
    reset();
    setTesting(true);
    try {
      const answer = await call();
      const valid = Boolean(answer.valid);
      setOutcome({ ok: valid, error: answer.error ?? '' });
      if (valid) toast({ title: success });
      else fail(answer.error || fallback);
      return valid;
    } catch (error) {
      const text = errorText(error, 'Test failed');
      setOutcome({ ok: false, error: text });
      fail(text);
      return false;
    } finally {
      setTesting(false);
    }
  }

  async function fetchDatabases(task: () => Promise<void>) {
    setFetching(true);
    try {
      await task();
    } catch (error) {
      fail(errorText(error, 'Failed to fetch databases'));
    } finally {
      setFetching(false);
    }
  }

  return { outcome, testing, fetching, reset, test, fetchDatabases };
}

export type ConnectionChecks = ReturnType<typeof useConnectionChecks>;

/** The last test's verdict next to the test button. */
export function TestVerdict({
  outcome,
  ok,
  failed,
}: {
  outcome: TestOutcome | null;
  ok: string;
  failed: string;
}) {
  if (!outcome) return null;
  return (
    <span className={cn('text-sm', outcome.ok ? 'text-green-600' : 'text-destructive')}>
      {outcome.ok ? ok : outcome.error || failed}
    </span>
  );
}

export function verdictBorder(outcome: TestOutcome | null) {
  if (!outcome) return undefined;
  return outcome.ok ? 'border-green-500' : 'border-destructive';
}
