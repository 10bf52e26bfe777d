import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { gradeMeasurement, HEALTH_THRESHOLDS, type GradeInput } from './grading';

// The server's grader reads the same table, so both grade every measurement alike.
interface GradingCase {
  name: string;
  measurement: GradeInput;
  status: string;
  warnings: { overview: string[]; detail: string[] };
  reasons: string[];
}

const table = JSON.parse(
  readFileSync(
    resolve(__dirname, '../../../../../server/tests/fixtures/health_grading_cases.json'),
    'utf8',
  ),
) as { thresholds: Record<string, number>; cases: GradingCase[] };

describe('gradeMeasurement', () => {
  it('uses the shared thresholds', () => {
    expect(HEALTH_THRESHOLDS).toEqual(table.thresholds);
  });

  it.each(table.cases)('$name', (c) => {
    for (const screen of ['overview', 'detail'] as const) {
      const grade = gradeMeasurement(c.measurement, screen);
      expect(grade.status).toBe(c.status);
      expect(grade.warnings).toEqual(c.warnings[screen]);
      expect(grade.reasons.map((r) => r.code)).toEqual(c.reasons);
    }
  });

  it.each([
    [{ active_connections: 48, max_connections: 60 }, 'warning', ['High connection usage: 80%']],
    [{ active_connections: 47, max_connections: 60 }, 'healthy', []],
    [{ db_size_mb: 400.1 }, 'warning', ['DB size approaching 500MB']],
    [{ active_connections: '', max_connections: 10 }, 'healthy', []],
  ])('grades %o as %s', (measurement, status, warnings) => {
    const grade = gradeMeasurement(measurement, 'detail');
    expect(grade.status).toBe(status);
    expect(grade.warnings).toEqual(warnings);
  });
});
