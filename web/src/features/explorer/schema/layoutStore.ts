import { layoutKey, parseSavedLayout, savedLayoutText, type Positions } from './layoutRules';

// Storage can be full or switched off; the diagram then simply falls back to the grid.

export function readSavedLayout(projectId: string): Positions | null {
  try {
    return parseSavedLayout(window.localStorage.getItem(layoutKey(projectId)));
  } catch {
    return null;
  }
}

export function writeSavedLayout(projectId: string, positions: Positions): void {
  try {
    window.localStorage.setItem(layoutKey(projectId), savedLayoutText(positions, new Date()));
  } catch {
    // Ignored on purpose: losing a layout must not break the page.
  }
}
