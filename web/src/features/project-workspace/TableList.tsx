import { useEffect, useRef, useState } from 'react';
import { Link, useLocation } from 'react-router-dom';
import { ContextMenu } from 'radix-ui';
import { Check, ChevronRight, Pencil, RotateCcw, X } from 'lucide-react';
import { FIREBASE_AUTH_ENTRY } from '@/backend/proxies';
import { useSidebar } from '@/components/ui/sidebar-provider';
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from '@/components/ui/collapsible';
import {
  SidebarMenu,
  SidebarMenuButton,
  SidebarMenuItem,
  SidebarMenuSkeleton,
  SidebarMenuSub,
  SidebarMenuSubItem,
} from '@/components/ui/sidebar';
import { cn } from '@/lib/utils';
import { TABLE_ICONS } from './icons';
import {
  displayNameOf,
  groupTables,
  loadAliases,
  renameTable,
  resetTableName,
  tableIconOf,
  tableTarget,
  type TableAliases,
} from './tables';

const OPEN_GROUPS_AT_START = 3;

interface TableListProps {
  projectId: string;
  tables: string[] | undefined;
  loading: boolean;
  emptyText: string;
}

/** The sidebar's grouped list of a project's tables with their aliases. */
export function TableList({ projectId, tables, loading, emptyText }: TableListProps) {
  const { state, narrow } = useSidebar();
  const collapsed = state === 'collapsed' && !narrow;
  const [aliases, setAliases] = useState<TableAliases>(() => loadAliases(projectId));
  const [shownFor, setShownFor] = useState(projectId);
  if (shownFor !== projectId) {
    setShownFor(projectId);
    setAliases(loadAliases(projectId));
  }
  const reload = () => setAliases(loadAliases(projectId));

  if (loading) {
    return (
      <SidebarMenu>
        {Array.from({ length: 5 }, (_, i) => (
          <SidebarMenuItem key={i}>
            <SidebarMenuSkeleton />
          </SidebarMenuItem>
        ))}
      </SidebarMenu>
    );
  }
  if (!tables || tables.length === 0) {
    if (collapsed) return null;
    return <p className="px-2 py-1.5 text-xs text-sidebar-foreground/50">{emptyText}</p>;
  }

  if (collapsed) {
    return (
      <SidebarMenu>
        {tables.map((table) => (
          <TableEntry
            key={table}
            projectId={projectId}
            table={table}
            aliases={aliases}
            onChanged={reload}
            iconOnly
          />
        ))}
      </SidebarMenu>
    );
  }

  return (
    <SidebarMenu>
      {groupTables(tables).map((group, index) => {
        const Icon = TABLE_ICONS[group.category.icon];
        return (
          <Collapsible
            key={group.category.label}
            defaultOpen={index < OPEN_GROUPS_AT_START}
            className="group/collapsible"
            asChild
          >
            <SidebarMenuItem>
              <CollapsibleTrigger asChild>
                <SidebarMenuButton size="sm" data-testid="table-group">
                  <Icon />
                  <span className="flex-1 truncate">{group.category.label}</span>
                  <span className="text-sidebar-foreground/50 tabular-nums">
                    {group.tables.length}
                  </span>
                  <ChevronRight className="transition-transform group-data-[state=open]/collapsible:rotate-90" />
                </SidebarMenuButton>
              </CollapsibleTrigger>
              <CollapsibleContent>
                <SidebarMenuSub>
                  {group.tables.map((table) => (
                    <TableEntry
                      key={table}
                      projectId={projectId}
                      table={table}
                      aliases={aliases}
                      onChanged={reload}
                    />
                  ))}
                </SidebarMenuSub>
              </CollapsibleContent>
            </SidebarMenuItem>
          </Collapsible>
        );
      })}
    </SidebarMenu>
  );
}

interface TableEntryProps {
  projectId: string;
  table: string;
  aliases: TableAliases;
  onChanged: () => void;
  iconOnly?: boolean;
}

const menuItemClasses =
  'relative flex cursor-default items-center gap-2 rounded-sm px-2 py-1.5 text-sm outline-hidden select-none focus:bg-muted focus:text-foreground [&_svg]:size-4';

function TableEntry({ projectId, table, aliases, onChanged, iconOnly }: TableEntryProps) {
  const { pathname } = useLocation();
  const [editing, setEditing] = useState(false);
  const target = tableTarget(projectId, table);
  const name = displayNameOf(table, aliases);
  const Icon = TABLE_ICONS[tableIconOf(table)];
  const active = pathname === target || pathname.startsWith(`${target}/`);
  const Item = iconOnly ? SidebarMenuItem : SidebarMenuSubItem;

  if (editing) {
    return (
      <Item>
        <RenameField
          initial={name}
          onSave={(text) => {
            if (renameTable(projectId, table, text)) onChanged();
            setEditing(false);
          }}
          onCancel={() => setEditing(false)}
        />
      </Item>
    );
  }

  const link = (
    <SidebarMenuButton
      asChild
      size="sm"
      isActive={active}
      tooltip={iconOnly ? name : undefined}
      className={cn(!iconOnly && 'h-7')}
    >
      <Link to={target} title={table}>
        <Icon />
        <span>{name}</span>
      </Link>
    </SidebarMenuButton>
  );

  if (table === FIREBASE_AUTH_ENTRY) return <Item>{link}</Item>;

  return (
    <Item>
      <ContextMenu.Root>
        <ContextMenu.Trigger asChild>{link}</ContextMenu.Trigger>
        <ContextMenu.Portal>
          <ContextMenu.Content className="z-50 min-w-[10rem] rounded-md border bg-popover p-1 text-popover-foreground shadow-md">
            <ContextMenu.Item className={menuItemClasses} onSelect={() => setEditing(true)}>
              <Pencil /> Rename
            </ContextMenu.Item>
            <ContextMenu.Item
              className={menuItemClasses}
              onSelect={() => {
                resetTableName(projectId, table);
                onChanged();
              }}
            >
              <RotateCcw /> Reset to default
            </ContextMenu.Item>
          </ContextMenu.Content>
        </ContextMenu.Portal>
      </ContextMenu.Root>
    </Item>
  );
}

function RenameField({
  initial,
  onSave,
  onCancel,
}: {
  initial: string;
  onSave: (text: string) => void;
  onCancel: () => void;
}) {
  const [text, setText] = useState(initial);
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    // The context menu hands focus back to its trigger as it closes; take it after that.
    const timer = setTimeout(() => input.current?.focus(), 50);
    return () => clearTimeout(timer);
  }, []);
  const finish = (save: boolean) => {
    if (done.current) return;
    done.current = true;
    if (save) onSave(text);
    else onCancel();
  };
  return (
    <div className="flex items-center gap-1 py-0.5">
      <input
        ref={input}
        aria-label="Table display name"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') finish(true);
          if (e.key === 'Escape') finish(false);
        }}
        onBlur={(e) => {
          // Pressing the cancel button also blurs the field; let the button decide.
          const next = e.relatedTarget as HTMLElement | null;
          if (next?.dataset.renameAction) return;
          finish(true);
        }}
        className="h-7 min-w-0 flex-1 rounded-md border border-sidebar-border bg-sidebar px-2 text-xs text-sidebar-foreground outline-none focus:ring-1 focus:ring-sidebar-primary"
      />
      <button
        type="button"
        data-rename-action="save"
        aria-label="Save name"
        className="rounded p-1 text-sidebar-foreground/70 hover:bg-sidebar-foreground/10"
        onClick={() => finish(true)}
      >
        <Check className="size-3.5" />
      </button>
      <button
        type="button"
        data-rename-action="cancel"
        aria-label="Cancel rename"
        className="rounded p-1 text-sidebar-foreground/70 hover:bg-sidebar-foreground/10"
        onClick={() => finish(false)}
      >
        <X className="size-3.5" />
      </button>
    </div>
  );
}
