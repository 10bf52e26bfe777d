import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { TABLE_TEMPLATES, columnSummary, searchTemplates } from './catalogue';
import { TableTemplatePicker } from './TableTemplatePicker';

// Dialog tests render Radix portals in jsdom; on a busy machine that can take seconds.
vi.setConfig({ testTimeout: 20_000 });

const byId = (id: string) => TABLE_TEMPLATES.find((t) => t.id === id)!;

describe('table template catalogue', () => {
  it('holds 25 templates with unique ids and table names, each keyed by a non-null uuid id', () => {
    expect(TABLE_TEMPLATES).toHaveLength(25);
    expect(new Set(TABLE_TEMPLATES.map((t) => t.id)).size).toBe(25);
    expect(new Set(TABLE_TEMPLATES.map((t) => t.tableName)).size).toBe(25);
    for (const t of TABLE_TEMPLATES) {
      expect(t.columns[0]).toEqual({ name: 'id', type: 'uuid primary key', nullable: false });
      const names = t.columns.map((c) => c.name);
      expect(new Set(names).size, t.id).toBe(names.length);
      for (const name of names) expect(name, t.id).toMatch(/^[a-z_][a-z0-9_]*$/);
    }
  });

  it('reads types, constraints and nullability as written', () => {
    expect(byId('users').columns[1]).toEqual({
      name: 'email',
      type: 'text unique',
      nullable: false,
    });
    expect(byId('blog_posts').columns.find((c) => c.name === 'tags')).toEqual({
      name: 'tags',
      type: 'text[]',
      nullable: true,
    });
    expect(byId('analytics')).toMatchObject({
      label: 'Analytics Events',
      tableName: 'analytics_events',
    });
    expect(byId('products').columns.find((c) => c.name === 'sku')).toMatchObject({
      type: 'text unique',
      nullable: true,
    });
  });

  it('search by label or description keeps catalogue order', () => {
    expect(searchTemplates('user').map((t) => t.label)).toEqual([
      'Users',
      'Wishlists',
      'Addresses',
      'Subscriptions',
      'Notifications',
      'Settings',
    ]);
    expect(searchTemplates('  TEAM ').map((t) => t.id)).toEqual(['teams', 'team_members']);
    expect(searchTemplates('')).toHaveLength(25);
    expect(searchTemplates('nothing like this')).toEqual([]);
  });

  it('summarises a card by its first four columns and the rest as a count', () => {
    expect(columnSummary(byId('orders'))).toEqual({
      names: ['id', 'order_number', 'user_id', 'total_amount'],
      more: '+5',
    });
    expect(columnSummary(byId('team_members'))).toEqual({
      names: ['id', 'team_id', 'user_id', 'role'],
      more: '+1',
    });
  });
});

describe('TableTemplatePicker', () => {
  it('hands the whole template over, closes and forgets the search', () => {
    const onSelect = vi.fn();
    render(<TableTemplatePicker onSelect={onSelect} />);
    fireEvent.click(screen.getByRole('button', { name: /Browse Templates/ }));
    expect(screen.getByText('Database Templates')).toBeInTheDocument();
    expect(
      screen.getByText(
        'Choose from 25 professionally designed templates to jumpstart your database',
      ),
    ).toBeInTheDocument();

    fireEvent.change(screen.getByPlaceholderText('Search templates...'), {
      target: { value: 'order' },
    });
    const card = screen.getByTestId('template-orders');
    expect(within(card).getByText('+5')).toBeInTheDocument();
    fireEvent.click(card);
    expect(onSelect).toHaveBeenCalledWith(byId('orders'));
    expect(screen.queryByText('Database Templates')).not.toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: /Browse Templates/ }));
    expect(screen.getByPlaceholderText('Search templates...')).toHaveValue('');
    expect(screen.getAllByTestId(/^template-/)).toHaveLength(25);
  });

  it('says so when nothing matches', () => {
    render(<TableTemplatePicker onSelect={vi.fn()} trigger={<button>Pick</button>} />);
    fireEvent.click(screen.getByRole('button', { name: 'Pick' }));
    fireEvent.change(screen.getByPlaceholderText('Search templates...'), {
      target: { value: 'zzz' },
    });
    expect(screen.getByText('No templates found matching your search')).toBeInTheDocument();
  });
});
