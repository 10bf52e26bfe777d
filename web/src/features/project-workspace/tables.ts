import { FIREBASE_AUTH_ENTRY } from '@/backend/proxies';

/** Icon motifs of tables and table groups; the sidebar maps each to a drawing. */
export type TableIcon =
  | 'users'
  | 'document'
  | 'image'
  | 'speech'
  | 'card'
  | 'cart'
  | 'clipboard'
  | 'gear'
  | 'webhook'
  | 'table'
  | 'package'
  | 'lock'
  | 'bell'
  | 'chart'
  | 'video'
  | 'newspaper'
  | 'book'
  | 'drive';

export interface TableCategory {
  label: string;
  words: readonly string[];
  icon: TableIcon;
}

// Order matters: a table joins the first category whose words it contains.
export const TABLE_CATEGORIES: readonly TableCategory[] = [
  {
    label: 'Users & Auth',
    words: ['user', 'member', 'profile', 'otp', 'verification', 'session', 'auth', 'token'],
    icon: 'users',
  },
  {
    label: 'Content',
    words: ['content', 'document', 'article', 'news', 'knowledge', 'template', 'persona'],
    icon: 'document',
  },
  { label: 'Media', words: ['image', 'photo', 'video', 'media', 'file'], icon: 'image' },
  {
    label: 'Messaging',
    words: ['message', 'conversation', 'chat', 'notification'],
    icon: 'speech',
  },
  {
    label: 'Payments',
    words: ['payment', 'invoice', 'paystack', 'stripe', 'billing', 'subscription', 'plan'],
    icon: 'card',
  },
  { label: 'Commerce', words: ['order', 'cart', 'product', 'item'], icon: 'cart' },
  {
    label: 'Logs & Audit',
    words: ['log', 'audit', 'trail', 'history', 'metric', 'stat', 'report', 'count'],
    icon: 'clipboard',
  },
  {
    label: 'Settings',
    words: ['setting', 'config', 'preference', 'integration', 'support', 'ticket'],
    icon: 'gear',
  },
  {
    label: 'Jobs & Tasks',
    words: ['job', 'task', 'scrape', 'queue', 'cron', 'action', 'pending'],
    icon: 'webhook',
  },
];

export const OTHER_CATEGORY: TableCategory = { label: 'Other', words: [], icon: 'table' };

const ICON_RULES: ReadonlyArray<readonly [readonly string[], TableIcon]> = [
  [['user', 'member', 'profile'], 'users'],
  [['log', 'audit', 'trail', 'history'], 'clipboard'],
  [['order', 'cart'], 'cart'],
  [['payment', 'invoice', 'paystack', 'stripe', 'billing', 'subscription', 'plan'], 'card'],
  [['product', 'item', 'package'], 'package'],
  [['session', 'auth', 'token', 'otp', 'verification'], 'lock'],
  [['message', 'conversation', 'chat'], 'speech'],
  [['notification'], 'bell'],
  [['report', 'metric', 'stat', 'count'], 'chart'],
  [['setting', 'config', 'preference'], 'gear'],
  [['image', 'photo'], 'image'],
  [['video', 'media'], 'video'],
  [['article', 'news', 'knowledge'], 'newspaper'],
  [['document', 'template', 'persona'], 'book'],
  [['scrape', 'job', 'task', 'queue', 'cron'], 'webhook'],
  [['storage', 'bucket', 'file'], 'drive'],
];

function contains(name: string, words: readonly string[]): boolean {
  const lower = name.toLowerCase();
  return words.some((word) => lower.includes(word));
}

export function categoryOf(table: string): TableCategory {
  return TABLE_CATEGORIES.find((c) => contains(table, c.words)) ?? OTHER_CATEGORY;
}

export function tableIconOf(table: string): TableIcon {
  return ICON_RULES.find(([words]) => contains(table, words))?.[1] ?? 'table';
}

export interface TableGroup {
  category: TableCategory;
  tables: string[];
}

/** Tables grouped by category in category order, "Other" last; empty groups are left out. */
export function groupTables(tables: readonly string[]): TableGroup[] {
  const order = [...TABLE_CATEGORIES, OTHER_CATEGORY];
  const byLabel = new Map<string, string[]>();
  for (const table of tables) {
    const label = categoryOf(table).label;
    const list = byLabel.get(label) ?? [];
    list.push(table);
    byLabel.set(label, list);
  }
  return order
    .filter((category) => byLabel.has(category.label))
    .map((category) => ({ category, tables: byLabel.get(category.label) ?? [] }));
}

/** "tbl_user_profiles" → "User Profiles": common prefixes dropped, words capitalised. */
export function defaultDisplayName(table: string): string {
  return table
    .replace(/^(tbl_|t_|vw_|v_)/i, '')
    .replace(/_/g, ' ')
    .replace(/(^|\s)(\S)/g, (_m, space: string, letter: string) => space + letter.toUpperCase());
}

export type TableAliases = Record<string, string>;

export function aliasStorageKey(projectId: string): string {
  return `table_aliases_${projectId}`;
}

/** The project's aliases; a missing or unreadable value counts as none. */
export function loadAliases(projectId: string): TableAliases {
  try {
    const raw = localStorage.getItem(aliasStorageKey(projectId));
    if (!raw) return {};
    const value: unknown = JSON.parse(raw);
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return {};
    const aliases: TableAliases = {};
    for (const [table, alias] of Object.entries(value)) {
      if (typeof alias === 'string') aliases[table] = alias;
    }
    return aliases;
  } catch {
    return {};
  }
}

function storeAliases(projectId: string, aliases: TableAliases): void {
  try {
    localStorage.setItem(aliasStorageKey(projectId), JSON.stringify(aliases));
  } catch {
    // Without storage the alias lasts only until the list is drawn again.
  }
}

export function displayNameOf(table: string, aliases: TableAliases): string {
  return aliases[table] || defaultDisplayName(table);
}

/**
 * Stores the trimmed text as the table's alias when it is not blank and differs from the
 * name shown now. Returns whether anything was stored.
 */
export function renameTable(projectId: string, table: string, text: string): boolean {
  const aliases = loadAliases(projectId);
  const alias = text.trim();
  if (alias === '' || alias === displayNameOf(table, aliases)) return false;
  storeAliases(projectId, { ...aliases, [table]: alias });
  return true;
}

export function resetTableName(projectId: string, table: string): void {
  const aliases = loadAliases(projectId);
  if (!(table in aliases)) return;
  delete aliases[table];
  storeAliases(projectId, aliases);
}

/** Where a sidebar entry leads: the auth users page for the Firebase pseudo-table. */
export function tableTarget(projectId: string, table: string): string {
  if (table === FIREBASE_AUTH_ENTRY) return `/project/${projectId}/firebase-auth`;
  return `/project/${projectId}/table/${encodeURIComponent(table)}`;
}
