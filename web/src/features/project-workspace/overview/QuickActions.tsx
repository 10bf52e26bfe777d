import { useState } from 'react';
import { Link } from 'react-router-dom';
import { useQueryClient } from '@tanstack/react-query';
import { Database, Network, RefreshCw, Settings, Terminal } from 'lucide-react';
import { invalidateProject } from '@/backend/projectQueries';
import { requestSchemaSync } from '@/backend/proxies';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { cn } from '@/lib/utils';

function Short({ wide, narrow }: { wide: string; narrow: string }) {
  return (
    <>
      <span className="hidden sm:inline">{wide}</span>
      <span className="sm:hidden">{narrow}</span>
    </>
  );
}

export function QuickActionsCard({ projectId }: { projectId: string }) {
  const queryClient = useQueryClient();
  const [syncing, setSyncing] = useState(false);
  const base = `/project/${projectId}`;

  const refresh = async () => {
    setSyncing(true);
    try {
      await requestSchemaSync(projectId);
      await invalidateProject(queryClient, projectId);
    } catch (error) {
      console.error('Schema refresh failed:', error);
    } finally {
      setSyncing(false);
    }
  };

  return (
    <Card className="gap-4 py-5">
      <CardHeader className="px-5">
        <CardTitle className="text-sm">Quick Actions</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-2 px-5">
        <Button asChild className="w-full">
          <Link to={`${base}/query`}>
            <Terminal /> Run Query
          </Link>
        </Button>
        <div className="grid grid-cols-2 gap-2">
          <Button asChild variant="outline" size="sm">
            <Link to={`${base}/tables`}>
              <Database /> <Short wide="Browse Data" narrow="Browse" />
            </Link>
          </Button>
          <Button asChild variant="outline" size="sm">
            <Link to={`${base}/schema`}>
              <Network /> <Short wide="View Schema" narrow="Schema" />
            </Link>
          </Button>
          <Button variant="outline" size="sm" onClick={() => void refresh()} disabled={syncing}>
            <RefreshCw className={cn(syncing && 'animate-spin')} />
            {syncing ? 'Syncing…' : <Short wide="Refresh" narrow="Sync" />}
          </Button>
          <Button asChild variant="outline" size="sm">
            <Link to={`${base}/settings`}>
              <Settings /> <Short wide="Settings" narrow="Gear" />
            </Link>
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}
