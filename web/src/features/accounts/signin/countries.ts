import english from 'i18n-iso-countries/langs/en.json';

type Names = Record<string, string | string[]>;

/**
 * English names of every ISO 3166-1 country, sorted by the user's locale collation. Where a
 * country has several English names the first, official form is used.
 */
export function countryNames(locales?: string | string[]): string[] {
  const names = Object.values((english as { countries: Names }).countries).map((name) =>
    Array.isArray(name) ? name[0] : name,
  );
  const collator = new Intl.Collator(locales);
  return names.sort(collator.compare);
}
