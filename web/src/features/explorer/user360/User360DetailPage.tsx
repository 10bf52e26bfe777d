import { useState } from 'react';
import { Link, useParams } from 'react-router-dom';
import { ArrowLeft, Printer } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Spinner } from '@/components/ui/spinner';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { useProject } from '@/features/projects/hooks';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { failureMessage } from '../kind-page/failureToast';
import { RefreshButton } from '../table-list/parts';
import { useUser360Profile } from './data/profile';
import type { Profile } from './data/types';
import { HeroCard } from './HeroCard';
import { OverviewTab, type RelatedTable } from './OverviewTab';
import { PrintReport } from './PrintReport';
import { avatarUrl, displayName, relatedCount, tabLabel, withoutSensitive } from './profileRules';
import { RelatedTab } from './RelatedTab';
import './profilePrint.css';

const OVERVIEW = 'overview';
const tabValue = (name: string) => `table:${name}`;

/** The related tables as shown and printed: credential columns removed from every row. */
function relatedTables(profile: Profile): RelatedTable[] {
  return Object.entries(profile.relationships).map(([name, rows]) => ({
    name,
    rows: rows.map(withoutSensitive),
    count: relatedCount(profile.stats?.relationship_counts, name, rows),
  }));
}

function ProfileBody({ profile, userPk }: { profile: Profile; userPk: string }) {
  const [tab, setTab] = useState(OVERVIEW);
  const entity = profile.entity;
  const name = displayName(profile.user, entity, userPk);
  const fields = withoutSensitive(profile.user);
  const related = relatedTables(profile);
  return (
    <>
      <HeroCard
        user={profile.user}
        name={name}
        avatar={avatarUrl(profile.user, entity)}
        userPk={userPk}
        stats={profile.stats}
      />
      <Tabs value={tab} onValueChange={setTab} className="print:hidden">
        <TabsList className="h-auto flex-wrap justify-start">
          <TabsTrigger value={OVERVIEW}>Overview</TabsTrigger>
          {related.map((t) => (
            <TabsTrigger key={t.name} value={tabValue(t.name)} className="gap-1.5">
              {tabLabel(t.name)}
              <Badge variant="secondary" className="px-1.5 py-0 text-[10px]">
                {t.rows.length}
              </Badge>
            </TabsTrigger>
          ))}
        </TabsList>
        <TabsContent value={OVERVIEW}>
          <OverviewTab fields={fields} related={related} onOpen={(n) => setTab(tabValue(n))} />
        </TabsContent>
        {related.map((t) => (
          <TabsContent key={t.name} value={tabValue(t.name)}>
            <RelatedTab table={t} />
          </TabsContent>
        ))}
      </Tabs>
      <PrintReport fields={fields} related={related} />
    </>
  );
}

/** Everything the database holds about one user, on screen and as a printable report. */
export function User360DetailPage() {
  const { id = '', userPk = '' } = useParams();
  const { data: project } = useProject(id);
  usePageMeta(
    'User Profile',
    'One user with every record linked to them.',
    null,
    null,
    project?.name,
  );
  const profile = useUser360Profile(id, userPk);
  const mode = profile.data?.entity?.tracking_mode;

  return (
    <div className="grid gap-4 p-6" data-print-root="user360-profile">
      <div className="flex flex-wrap items-center justify-between gap-2 print:hidden">
        <div className="flex items-center gap-2">
          <Button variant="ghost" size="icon" asChild>
            <Link to={`/project/${id}/user360`} aria-label="Back to the user list">
              <ArrowLeft />
            </Link>
          </Button>
          <h1 className="text-xl font-semibold">User Profile</h1>
          <Badge variant="outline">{mode || 'Auto'}</Badge>
        </div>
        <div className="flex items-center gap-2">
          <Button variant="outline" onClick={() => window.print()} disabled={!profile.data}>
            <Printer /> Export PDF
          </Button>
          <RefreshButton spinning={profile.isFetching} onClick={() => void profile.refetch()} />
        </div>
      </div>
      {profile.isLoading ? (
        <div className="grid justify-items-center gap-2 p-10">
          <Spinner />
          <p className="text-sm text-muted-foreground">Compiling User 360° Profile...</p>
        </div>
      ) : profile.isError ? (
        <div className="grid justify-items-center gap-1 p-10 text-center" role="alert">
          <p className="font-medium">Failed to load profile</p>
          <p className="text-sm text-muted-foreground">
            {failureMessage(profile.error, 'Unknown error')}
          </p>
        </div>
      ) : profile.data ? (
        <ProfileBody key={userPk} profile={profile.data} userPk={userPk} />
      ) : null}
    </div>
  );
}
