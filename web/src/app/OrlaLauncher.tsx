/** The floating assistant button shown over most pages. */
export function OrlaLauncher() {
  return null;
}
