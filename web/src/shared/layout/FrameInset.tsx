import type { ReactNode } from 'react';
import { SidebarInset, SidebarTrigger } from '@/components/ui/sidebar';

/** The part of a sidebar frame beside the sidebar: a bar with the toggle over a scrolling page. */
export function FrameInset({ children }: { children: ReactNode }) {
  return (
    <SidebarInset>
      <header className="flex h-12 shrink-0 items-center gap-2 border-b bg-card/80 px-3 backdrop-blur">
        <SidebarTrigger />
      </header>
      <main className="min-h-0 flex-1 overflow-y-auto">{children}</main>
    </SidebarInset>
  );
}
