import { countryNames } from './countries';

describe('countryNames', () => {
  const names = countryNames('en');

  it('lists every ISO 3166-1 country once, by its official English name', () => {
    expect(names.length).toBeGreaterThanOrEqual(249);
    expect(new Set(names).size).toBe(names.length);
    expect(names).toEqual(
      expect.arrayContaining(['Kenya', 'United States of America', "People's Republic of China"]),
    );
    expect(names).not.toContain('China');
  });

  it('is sorted by the locale collation, not by code points', () => {
    const collator = new Intl.Collator('en');
    expect([...names].sort(collator.compare)).toEqual(names);
    // Code-point order would put "Åland Islands" after "Zimbabwe".
    expect(names.indexOf('Åland Islands')).toBeLessThan(names.indexOf('Albania'));
  });
});
