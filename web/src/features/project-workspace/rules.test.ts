import { beforeEach, describe, expect, it } from 'vitest';
import { FIREBASE_AUTH_ENTRY } from '@/backend/proxies';
import { navEntriesFor, notificationsLabel } from './navigation';
import {
  aliasStorageKey,
  categoryOf,
  defaultDisplayName,
  displayNameOf,
  groupTables,
  loadAliases,
  renameTable,
  resetTableName,
  tableIconOf,
  tableTarget,
} from './tables';

describe('table categories, icons and names', () => {
  it.each([
    ['tbl_user_profiles', 'Users & Auth', 'users', 'User Profiles'],
    ['order_items', 'Commerce', 'cart', 'Order Items'],
    ['otp_codes', 'Users & Auth', 'lock', 'Otp Codes'],
    ['knowledge_base', 'Content', 'newspaper', 'Knowledge Base'],
    ['stripe_invoices', 'Payments', 'card', 'Stripe Invoices'],
    ['Product_Packages', 'Commerce', 'package', 'Product Packages'],
    ['audit_trail', 'Logs & Audit', 'clipboard', 'Audit Trail'],
    ['daily_stats', 'Logs & Audit', 'chart', 'Daily Stats'],
    ['chat_notifications', 'Messaging', 'speech', 'Chat Notifications'],
    ['notifications', 'Messaging', 'bell', 'Notifications'],
    ['vw_app_config', 'Settings', 'gear', 'App Config'],
    ['scrape_queue', 'Jobs & Tasks', 'webhook', 'Scrape Queue'],
    ['storage_files', 'Media', 'drive', 'Storage Files'],
    ['T_VIDEO_clips', 'Media', 'video', 'VIDEO Clips'],
    ['widgets', 'Other', 'table', 'Widgets'],
  ])('%s → %s, %s icon, "%s"', (table, category, icon, name) => {
    expect(categoryOf(table).label).toBe(category);
    expect(tableIconOf(table)).toBe(icon);
    expect(defaultDisplayName(table)).toBe(name);
  });

  it('groups in category order with Other last and counts per group', () => {
    const groups = groupTables(['widgets', 'orders', 'users', 'carts', 'sessions']);
    expect(groups.map((g) => [g.category.label, g.tables])).toEqual([
      ['Users & Auth', ['users', 'sessions']],
      ['Commerce', ['orders', 'carts']],
      ['Other', ['widgets']],
    ]);
  });

  it('links tables by their encoded name and the Firebase entry to the auth users page', () => {
    expect(tableTarget('p1', 'my table/x')).toBe('/project/p1/table/my%20table%2Fx');
    expect(tableTarget('p1', FIREBASE_AUTH_ENTRY)).toBe('/project/p1/firebase-auth');
  });
});

describe('table aliases', () => {
  beforeEach(() => localStorage.clear());

  it('stores a trimmed new name, ignores blanks and the current name, and resets', () => {
    expect(renameTable('p1', 'tbl_user_profiles', '  People  ')).toBe(true);
    expect(loadAliases('p1')).toEqual({ tbl_user_profiles: 'People' });
    expect(displayNameOf('tbl_user_profiles', loadAliases('p1'))).toBe('People');

    expect(renameTable('p1', 'tbl_user_profiles', '   ')).toBe(false);
    expect(renameTable('p1', 'tbl_user_profiles', 'People')).toBe(false);
    expect(renameTable('p1', 'orders', 'Orders')).toBe(false);
    expect(loadAliases('p1')).toEqual({ tbl_user_profiles: 'People' });

    resetTableName('p1', 'tbl_user_profiles');
    expect(displayNameOf('tbl_user_profiles', loadAliases('p1'))).toBe('User Profiles');
  });

  it('keeps aliases per project and treats unreadable values as none', () => {
    renameTable('p1', 'orders', 'Sales');
    expect(loadAliases('p2')).toEqual({});
    for (const raw of ['not json', '[1,2]', 'null', '{"orders": 5}']) {
      localStorage.setItem(aliasStorageKey('p3'), raw);
      expect(loadAliases('p3')).toEqual({});
    }
  });
});

describe('project navigation', () => {
  const labels = (kind: string) => navEntriesFor(kind).map((e) => e.label);

  it.each([
    ['mongodb', ['Overview', 'Notifications', 'Settings']],
    ['mysql', ['Overview', 'Tables', 'Notifications', 'Settings']],
    [
      'firebase',
      ['Overview', 'Auth Users', 'Create Collection', 'Notifications', 'AI', 'Settings'],
    ],
    [
      'neon',
      [
        'Overview',
        'Query Console',
        'Schema',
        'Notifications',
        'Cron',
        'Sync',
        'Migrations',
        'AI',
        'Create Resources',
        'Settings',
      ],
    ],
  ])('%s shows %j', (kind, expected) => {
    expect(labels(kind)).toEqual(expected);
  });

  it('Supabase (also a project without a kind) shows all but the MySQL and Firebase entries', () => {
    expect(labels('supabase')).toHaveLength(19);
    expect(navEntriesFor(null)).toEqual(navEntriesFor('supabase'));
    expect(labels('supabase')).not.toContain('Tables');
  });

  it.each([
    [3, 'Notifications (3)'],
    [0, 'Notifications'],
    [undefined, 'Notifications'],
  ])('%s unread → "%s"', (unread, label) => {
    expect(notificationsLabel(unread)).toBe(label);
  });
});
