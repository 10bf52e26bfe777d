/** One entry of the palette with which project pages recolour the interface (HSL triples). */
export interface ThemeEntry {
  name: string;
  primary: string;
  primaryForeground: string;
  sidebarBackground: string;
  sidebarAccent: string;
  sidebarPrimary: string;
}

// The order matters: the first entry is the fallback, and project colour assignment breaks
// ties by position.
export const THEME_PALETTE: readonly ThemeEntry[] = Object.freeze([
  entry('blue', '217 91% 60%', '222 47% 11%', '217 33% 17%'),
  entry('violet', '263 70% 58%', '263 47% 11%', '263 33% 17%'),
  entry('emerald', '160 84% 39%', '160 47% 9%', '160 33% 15%'),
  entry('rose', '347 77% 50%', '347 47% 10%', '347 33% 16%'),
  entry('amber', '38 92% 50%', '38 47% 10%', '38 33% 16%'),
  entry('cyan', '189 94% 43%', '189 47% 9%', '189 33% 15%'),
  entry('pink', '330 81% 60%', '330 47% 10%', '330 33% 16%'),
  entry('teal', '172 66% 50%', '172 47% 9%', '172 33% 15%'),
  entry('indigo', '239 84% 67%', '239 47% 11%', '239 33% 17%'),
  entry('orange', '25 95% 53%', '25 47% 10%', '25 33% 16%'),
]);

function entry(name: string, primary: string, sidebarBackground: string, sidebarAccent: string) {
  return Object.freeze({
    name,
    primary,
    primaryForeground: '0 0% 100%',
    sidebarBackground,
    sidebarAccent,
    sidebarPrimary: primary,
  });
}

/** The entry of that name, else the first entry (`blue`). */
export function findTheme(name: string | null | undefined): ThemeEntry {
  return THEME_PALETTE.find((theme) => theme.name === name) ?? THEME_PALETTE[0];
}

/** The CSS variables a palette entry overrides on the root element. */
export const THEME_VARIABLES = [
  '--primary',
  '--ring',
  '--primary-foreground',
  '--sidebar-background',
  '--sidebar-accent',
  '--sidebar-primary',
] as const;

/** Recolours the interface with the named entry (unknown names give the first entry). */
export function applyTheme(name: string | null | undefined): void {
  const theme = findTheme(name);
  const style = document.documentElement.style;
  style.setProperty('--primary', theme.primary);
  style.setProperty('--ring', theme.primary);
  style.setProperty('--primary-foreground', theme.primaryForeground);
  style.setProperty('--sidebar-background', theme.sidebarBackground);
  style.setProperty('--sidebar-accent', theme.sidebarAccent);
  style.setProperty('--sidebar-primary', theme.sidebarPrimary);
}

/** Removes what applyTheme set, so the style sheet's default colours return. */
export function clearTheme(): void {
  const style = document.documentElement.style;
  for (const variable of THEME_VARIABLES) style.removeProperty(variable);
}

/** The entry's primary colour as a CSS colour, for swatches and colour dots. */
export function themeColor(name: string | null | undefined): string {
  return `hsl(${findTheme(name).primary})`;
}
