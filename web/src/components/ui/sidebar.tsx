import type { CSSProperties, ComponentProps, ReactNode } from 'react';
import { Slot } from 'radix-ui';
import { cva, type VariantProps } from 'class-variance-authority';
import { PanelLeft } from 'lucide-react';
import { SIDEBAR_WIDTH_DRAWER, useSidebar } from '@/components/ui/sidebar-provider';
import { Button } from '@/components/ui/button';
import { Separator } from '@/components/ui/separator';
import { Sheet, SheetContent, SheetDescription, SheetTitle } from '@/components/ui/sheet';
import { Skeleton } from '@/components/ui/skeleton';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import { cn } from '@/lib/utils';

/*
 * Sidebar building blocks shared by every frame. The state comes from the frame's
 * SidebarProvider; the container marks itself with data-sidebar-state so that the pieces inside
 * can hide labels and shrink to icons with `group-data-[sidebar-state=collapsed]/sidebar:`.
 */

type SidebarProps = ComponentProps<'div'> & {
  /** "icon" collapses to the icon strip; "none" keeps the full width. */
  collapsible?: 'icon' | 'none';
  /** Accessible name of the drawer on narrow windows. */
  drawerTitle?: string;
};

export function Sidebar({
  collapsible = 'icon',
  drawerTitle = 'Navigation',
  className,
  children,
  ...props
}: SidebarProps) {
  const { state, narrow, drawerOpen, setDrawerOpen } = useSidebar();

  if (narrow) {
    return (
      <Sheet open={drawerOpen} onOpenChange={setDrawerOpen}>
        <SheetContent
          side="left"
          showCloseButton={false}
          data-slot="sidebar"
          data-mobile="true"
          // The drawer is portalled out of the wrapper that defines the width variables.
          style={{ width: SIDEBAR_WIDTH_DRAWER }}
          className="max-w-[85vw] gap-0 border-sidebar-border bg-sidebar p-0 text-sidebar-foreground sm:max-w-[85vw]"
          onOpenAutoFocus={(event) => {
            // Start keyboard users on the current page's entry rather than the first button.
            const content = event.currentTarget as HTMLElement | null;
            const target =
              content?.querySelector<HTMLElement>('[aria-current="page"]') ??
              content?.querySelector<HTMLElement>('a[href]');
            if (target) {
              event.preventDefault();
              target.focus();
            }
          }}
        >
          <SheetTitle className="sr-only">{drawerTitle}</SheetTitle>
          <SheetDescription className="sr-only">Main navigation of this area.</SheetDescription>
          <div
            data-sidebar-state="expanded"
            className={cn('group/sidebar flex h-full w-full flex-col', className)}
            {...props}
          >
            {children}
          </div>
        </SheetContent>
      </Sheet>
    );
  }

  const shownState = collapsible === 'none' ? 'expanded' : state;
  return (
    <div
      data-slot="sidebar"
      data-sidebar-state={shownState}
      className={cn(
        'group/sidebar relative flex h-full w-(--sidebar-width) shrink-0 flex-col overflow-hidden border-r border-sidebar-border bg-sidebar text-sidebar-foreground',
        'transition-[width] duration-200 ease-in-out data-[sidebar-state=collapsed]:w-(--sidebar-width-icon)',
        className,
      )}
      {...props}
    >
      {children}
    </div>
  );
}

/** The icon button that toggles the sidebar (header bars of every frame). */
export function SidebarTrigger({ className, onClick, ...props }: ComponentProps<typeof Button>) {
  const { toggle } = useSidebar();
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button
          data-slot="sidebar-trigger"
          variant="ghost"
          size="icon-sm"
          aria-label="Toggle menu"
          className={cn('text-muted-foreground hover:text-foreground', className)}
          onClick={(event) => {
            onClick?.(event);
            toggle();
          }}
          {...props}
        >
          <PanelLeft />
        </Button>
      </TooltipTrigger>
      <TooltipContent side="bottom">Toggle menu</TooltipContent>
    </Tooltip>
  );
}

/** A thin strip on the sidebar's outer edge; clicking it toggles, like the trigger. */
export function SidebarRail({ className, ...props }: ComponentProps<'button'>) {
  const { toggle, narrow } = useSidebar();
  if (narrow) return null;
  return (
    <button
      type="button"
      data-slot="sidebar-rail"
      // A pointer convenience beside the real toggle; kept out of the tab order and the
      // accessibility tree so the toggle is announced once.
      aria-hidden="true"
      tabIndex={-1}
      title="Toggle menu"
      onClick={toggle}
      className={cn(
        'absolute inset-y-0 right-0 z-20 w-2 cursor-col-resize transition-colors after:absolute after:inset-y-0 after:right-0 after:w-0.5 hover:after:bg-sidebar-border',
        className,
      )}
      {...props}
    />
  );
}

/** The column next to the sidebar: header bar and page area. */
export function SidebarInset({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div
      data-slot="sidebar-inset"
      className={cn(
        'relative flex min-w-0 flex-1 flex-col overflow-hidden bg-background',
        className,
      )}
      {...props}
    />
  );
}

export function SidebarHeader({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div
      data-slot="sidebar-header"
      className={cn('flex flex-col gap-2 p-2', className)}
      {...props}
    />
  );
}

export function SidebarFooter({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div
      data-slot="sidebar-footer"
      className={cn('flex flex-col gap-2 p-2', className)}
      {...props}
    />
  );
}

export function SidebarSeparator({ className, ...props }: ComponentProps<typeof Separator>) {
  return (
    <Separator
      data-slot="sidebar-separator"
      className={cn('mx-2 w-auto bg-sidebar-border', className)}
      {...props}
    />
  );
}

/** The scrolling middle part between header and footer. */
export function SidebarContent({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div
      data-slot="sidebar-content"
      className={cn(
        'flex min-h-0 flex-1 flex-col gap-1 overflow-x-hidden overflow-y-auto [scrollbar-color:hsl(var(--sidebar-border))_transparent] [scrollbar-width:thin]',
        className,
      )}
      {...props}
    />
  );
}

export function SidebarGroup({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div
      data-slot="sidebar-group"
      className={cn('relative flex w-full min-w-0 flex-col p-2', className)}
      {...props}
    />
  );
}

export function SidebarGroupLabel({
  className,
  asChild = false,
  ...props
}: ComponentProps<'div'> & { asChild?: boolean }) {
  const Comp = asChild ? Slot.Root : 'div';
  return (
    <Comp
      data-slot="sidebar-group-label"
      className={cn(
        'flex h-8 shrink-0 items-center gap-2 rounded-md px-2 text-xs font-medium tracking-wide text-sidebar-foreground/60 uppercase outline-none',
        'transition-[margin,opacity] duration-200 ease-in-out focus-visible:ring-2 focus-visible:ring-sidebar-ring',
        '[&>svg]:size-4 [&>svg]:shrink-0',
        'group-data-[sidebar-state=collapsed]/sidebar:-mt-8 group-data-[sidebar-state=collapsed]/sidebar:opacity-0',
        className,
      )}
      {...props}
    />
  );
}

/** A small button at the right end of a group label (e.g. refresh). Hidden when collapsed. */
export function SidebarGroupAction({
  className,
  asChild = false,
  ...props
}: ComponentProps<'button'> & { asChild?: boolean }) {
  const Comp = asChild ? Slot.Root : 'button';
  return (
    <Comp
      data-slot="sidebar-group-action"
      className={cn(
        'absolute top-3.5 right-3 flex aspect-square w-5 items-center justify-center rounded-md p-0 text-sidebar-foreground/70 outline-none transition-colors',
        'hover:bg-sidebar-foreground/10 hover:text-sidebar-foreground focus-visible:ring-2 focus-visible:ring-sidebar-foreground/70',
        '[&>svg]:size-4 [&>svg]:shrink-0 group-data-[sidebar-state=collapsed]/sidebar:hidden',
        className,
      )}
      {...props}
    />
  );
}

export function SidebarGroupContent({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div data-slot="sidebar-group-content" className={cn('w-full text-sm', className)} {...props} />
  );
}

export function SidebarMenu({ className, ...props }: ComponentProps<'ul'>) {
  return (
    <ul
      data-slot="sidebar-menu"
      className={cn('flex w-full min-w-0 flex-col gap-0.5', className)}
      {...props}
    />
  );
}

export function SidebarMenuItem({ className, ...props }: ComponentProps<'li'>) {
  return (
    <li
      data-slot="sidebar-menu-item"
      className={cn('group/menu-item relative', className)}
      {...props}
    />
  );
}

export const sidebarMenuButtonVariants = cva(
  [
    'peer/menu-button flex w-full items-center gap-2 overflow-hidden rounded-md p-2 text-left text-sm text-sidebar-foreground/80 outline-none',
    'transition-[width,height,padding,background-color,color] duration-200',
    'hover:bg-sidebar-foreground/10 hover:text-sidebar-foreground focus-visible:ring-2 focus-visible:ring-sidebar-foreground/70',
    'disabled:pointer-events-none disabled:opacity-50 aria-disabled:pointer-events-none aria-disabled:opacity-50',
    'data-[active=true]:bg-sidebar-accent data-[active=true]:font-medium data-[active=true]:text-sidebar-accent-foreground',
    'group-data-[sidebar-state=collapsed]/sidebar:size-8! group-data-[sidebar-state=collapsed]/sidebar:p-2!',
    '[&>span:last-child]:truncate [&>svg]:size-4 [&>svg]:shrink-0',
  ].join(' '),
  {
    variants: {
      size: {
        default: 'h-8',
        sm: 'h-7 text-xs',
        lg: 'h-12 group-data-[sidebar-state=collapsed]/sidebar:p-0!',
      },
    },
    defaultVariants: { size: 'default' },
  },
);

type SidebarMenuButtonProps = ComponentProps<'button'> &
  VariantProps<typeof sidebarMenuButtonVariants> & {
    asChild?: boolean;
    isActive?: boolean;
    /** Shown beside the icon while the sidebar is collapsed (when the label is hidden). */
    tooltip?: ReactNode;
  };

export function SidebarMenuButton({
  asChild = false,
  isActive = false,
  size,
  tooltip,
  className,
  ...props
}: SidebarMenuButtonProps) {
  const { state, narrow } = useSidebar();
  const Comp = asChild ? Slot.Root : 'button';
  const button = (
    <Comp
      data-slot="sidebar-menu-button"
      data-active={isActive}
      aria-current={isActive ? 'page' : undefined}
      {...(asChild ? {} : { type: 'button' as const })}
      className={cn(sidebarMenuButtonVariants({ size }), className)}
      {...props}
    />
  );
  if (!tooltip) return button;
  return (
    <Tooltip>
      <TooltipTrigger asChild>{button}</TooltipTrigger>
      <TooltipContent side="right" align="center" hidden={state !== 'collapsed' || narrow}>
        {tooltip}
      </TooltipContent>
    </Tooltip>
  );
}

/** A button that appears at the right of a menu entry (e.g. an entry's options). */
export function SidebarMenuAction({
  className,
  asChild = false,
  showOnHover = false,
  ...props
}: ComponentProps<'button'> & { asChild?: boolean; showOnHover?: boolean }) {
  const Comp = asChild ? Slot.Root : 'button';
  return (
    <Comp
      data-slot="sidebar-menu-action"
      className={cn(
        'absolute top-1.5 right-1 flex aspect-square w-5 items-center justify-center rounded-md p-0 text-sidebar-foreground/70 outline-none transition-colors',
        'hover:bg-sidebar-foreground/10 hover:text-sidebar-foreground focus-visible:ring-2 focus-visible:ring-sidebar-foreground/70',
        '[&>svg]:size-4 [&>svg]:shrink-0 group-data-[sidebar-state=collapsed]/sidebar:hidden',
        showOnHover &&
          'group-focus-within/menu-item:opacity-100 group-hover/menu-item:opacity-100 data-[state=open]:opacity-100 md:opacity-0',
        className,
      )}
      {...props}
    />
  );
}

/** A count or status shown at the right end of an entry. Hidden when collapsed. */
export function SidebarMenuBadge({ className, ...props }: ComponentProps<'span'>) {
  return (
    <span
      data-slot="sidebar-menu-badge"
      className={cn(
        'pointer-events-none absolute top-1.5 right-1 flex h-5 min-w-5 items-center justify-center rounded-md px-1 text-xs font-medium tabular-nums select-none',
        'text-sidebar-foreground peer-data-[active=true]/menu-button:text-sidebar-accent-foreground',
        'group-data-[sidebar-state=collapsed]/sidebar:hidden',
        className,
      )}
      {...props}
    />
  );
}

export function SidebarMenuSkeleton({
  className,
  showIcon = true,
  width = '70%',
  ...props
}: ComponentProps<'div'> & { showIcon?: boolean; width?: string }) {
  return (
    <div
      data-slot="sidebar-menu-skeleton"
      className={cn('flex h-8 items-center gap-2 rounded-md px-2', className)}
      {...props}
    >
      {showIcon && <Skeleton className="size-4 rounded-md bg-sidebar-foreground/15" />}
      <Skeleton
        className="h-4 max-w-(--skeleton-width) flex-1 bg-sidebar-foreground/15 group-data-[sidebar-state=collapsed]/sidebar:hidden"
        style={{ '--skeleton-width': width } as CSSProperties}
      />
    </div>
  );
}

/** A nested list under an entry (e.g. a group of tables). Hidden when collapsed. */
export function SidebarMenuSub({ className, ...props }: ComponentProps<'ul'>) {
  return (
    <ul
      data-slot="sidebar-menu-sub"
      className={cn(
        'mx-3.5 flex min-w-0 translate-x-px flex-col gap-0.5 border-l border-sidebar-border px-2.5 py-0.5',
        'group-data-[sidebar-state=collapsed]/sidebar:hidden',
        className,
      )}
      {...props}
    />
  );
}

export function SidebarMenuSubItem({ className, ...props }: ComponentProps<'li'>) {
  return (
    <li
      data-slot="sidebar-menu-sub-item"
      className={cn('group/menu-sub-item relative', className)}
      {...props}
    />
  );
}

export function SidebarMenuSubButton({
  asChild = false,
  size = 'md',
  isActive = false,
  className,
  ...props
}: ComponentProps<'a'> & { asChild?: boolean; size?: 'sm' | 'md'; isActive?: boolean }) {
  const Comp = asChild ? Slot.Root : 'a';
  return (
    <Comp
      data-slot="sidebar-menu-sub-button"
      data-size={size}
      data-active={isActive}
      aria-current={isActive ? 'page' : undefined}
      className={cn(
        'flex h-7 min-w-0 -translate-x-px items-center gap-2 overflow-hidden rounded-md px-2 text-sidebar-foreground/80 outline-none',
        'hover:bg-sidebar-foreground/10 hover:text-sidebar-foreground focus-visible:ring-2 focus-visible:ring-sidebar-foreground/70',
        'aria-disabled:pointer-events-none aria-disabled:opacity-50',
        'data-[active=true]:bg-sidebar-accent data-[active=true]:text-sidebar-accent-foreground',
        'data-[size=md]:text-sm data-[size=sm]:text-xs [&>span:last-child]:truncate [&>svg]:size-4 [&>svg]:shrink-0',
        className,
      )}
      {...props}
    />
  );
}
