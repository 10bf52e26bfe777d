/** The noun for a count: the singular for exactly one, else the plural ("1 row", "0 rows"). */
export function countNoun(count: number, singular: string, plural = `${singular}s`): string {
  return count === 1 ? singular : plural;
}

/** A count and its noun: "1 database", "3 databases"; `shown` is the number as displayed. */
export function countText(
  count: number,
  singular: string,
  plural?: string,
  shown: string = String(count),
): string {
  return `${shown} ${countNoun(count, singular, plural)}`;
}
