import { THEME_PALETTE, THEME_VARIABLES, applyTheme, clearTheme, findTheme } from './theme';

const root = () => document.documentElement.style;

afterEach(() => clearTheme());

describe('findTheme', () => {
  it('keeps the ten entries in their fixed order', () => {
    expect(THEME_PALETTE.map((theme) => theme.name)).toEqual([
      'blue',
      'violet',
      'emerald',
      'rose',
      'amber',
      'cyan',
      'pink',
      'teal',
      'indigo',
      'orange',
    ]);
  });

  it.each([
    ['violet', 'violet', '263 70% 58%', '263 47% 11%', '263 33% 17%'],
    ['emerald', 'emerald', '160 84% 39%', '160 47% 9%', '160 33% 15%'],
    ['orange', 'orange', '25 95% 53%', '25 47% 10%', '25 33% 16%'],
    // anything that is not exactly a palette name falls back to the first entry
    ['purple', 'blue', '217 91% 60%', '222 47% 11%', '217 33% 17%'],
    ['Violet', 'blue', '217 91% 60%', '222 47% 11%', '217 33% 17%'],
    ['', 'blue', '217 91% 60%', '222 47% 11%', '217 33% 17%'],
    [null, 'blue', '217 91% 60%', '222 47% 11%', '217 33% 17%'],
    [undefined, 'blue', '217 91% 60%', '222 47% 11%', '217 33% 17%'],
  ])('%j → %s', (name, expected, primary, sidebarBackground, sidebarAccent) => {
    const theme = findTheme(name);
    expect(theme).toMatchObject({ name: expected, primary, sidebarBackground, sidebarAccent });
    expect(theme.primaryForeground).toBe('0 0% 100%');
    expect(theme.sidebarPrimary).toBe(primary);
  });
});

describe('applyTheme / clearTheme', () => {
  const applied = () =>
    Object.fromEntries(THEME_VARIABLES.map((v) => [v, root().getPropertyValue(v)]));

  it('sets the six colour variables on the root element', () => {
    applyTheme('teal');
    expect(applied()).toEqual({
      '--primary': '172 66% 50%',
      '--ring': '172 66% 50%',
      '--primary-foreground': '0 0% 100%',
      '--sidebar-background': '172 47% 9%',
      '--sidebar-accent': '172 33% 15%',
      '--sidebar-primary': '172 66% 50%',
    });
  });

  it('applies the first entry for an unknown name', () => {
    applyTheme('no-such-colour');
    expect(root().getPropertyValue('--primary')).toBe('217 91% 60%');
    expect(root().getPropertyValue('--sidebar-background')).toBe('222 47% 11%');
  });

  it('replaces a previously applied entry', () => {
    applyTheme('rose');
    applyTheme('indigo');
    expect(root().getPropertyValue('--primary')).toBe('239 84% 67%');
    expect(root().getPropertyValue('--sidebar-accent')).toBe('239 33% 17%');
  });

  it('removes exactly those variables again, leaving other inline styles alone', () => {
    root().setProperty('--unrelated', '1px');
    applyTheme('amber');
    clearTheme();
    expect(Object.values(applied()).every((value) => value === '')).toBe(true);
    expect(root().getPropertyValue('--unrelated')).toBe('1px');
    root().removeProperty('--unrelated');
  });
});
