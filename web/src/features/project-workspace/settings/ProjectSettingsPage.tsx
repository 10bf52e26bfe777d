import { useState, type FormEvent, type ReactNode } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import { useQueryClient } from '@tanstack/react-query';
import { AlertTriangle, Copy, Pencil } from 'lucide-react';
import { useAuth } from '@/shared/session/authContext';
import { THEME_PALETTE, themeColor } from '@/shared/layout/theme';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
  AlertDialogTrigger,
} from '@/components/ui/alert-dialog';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import { toast } from '@/components/ui/use-toast';
import {
  projectKeys,
  useDeleteProject,
  useProject,
  useUpdateProject,
  type Project,
} from '@/features/projects/hooks';
import { KeepAliveCard } from '@/features/operations/keep-alive/KeepAliveCard';
import { cn } from '@/lib/utils';
import { formatRelativeTime } from '@/lib/relative-time';
import { useConnectionStatus } from '../connection/hooks';
import { connectionState } from '../connection/status';
import { useProjectConnection } from '../data';
import { credentialView, providerTitle, type CredentialRow } from './credentials';
import { useProjectRemovedNotice } from './data/hooks';
import { UpdateCredentialsCard } from './UpdateCredentialsCard';

// The address of the Firebase console link; a setting of the build, with the public console
// as the default.
const FIREBASE_CONSOLE_URL =
  (import.meta.env.VITE_FIREBASE_CONSOLE_URL as string | undefined) ||
  'https://console.firebase.google.com/';

const MASK = '••••••••••••••••';

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function failureToast(error: unknown) {
  toast({ variant: 'destructive', title: 'Error', description: errorMessage(error) });
}

async function copy(label: string, value: string) {
  try {
    await navigator.clipboard.writeText(value);
    toast({ title: `${label} copied` });
  } catch (error) {
    failureToast(error);
  }
}

export function ProjectSettingsPage() {
  const { id } = useParams();
  const project = useProject(id);
  usePageMeta(
    'Settings',
    'Manage project settings and configuration.',
    null,
    null,
    project.data?.name,
  );
  if (!project.data) return null;
  return <SettingsContent project={project.data} />;
}

function SettingsContent({ project }: { project: Project }) {
  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-6 p-4 sm:p-6">
      <div>
        <h1 className="text-2xl font-bold tracking-tight">Project Settings</h1>
        <p className="text-sm text-muted-foreground">
          Manage your connection and general project preferences.
        </p>
      </div>
      <GeneralCard project={project} />
      <CredentialsCard project={project} />
      {(project.db_provider || 'supabase') === 'supabase' && (
        <KeepAliveCard projectId={project.id} />
      )}
      <DangerZone project={project} />
    </div>
  );
}

function GeneralCard({ project }: { project: Project }) {
  const queryClient = useQueryClient();
  const update = useUpdateProject();
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState(project.name);

  const save = (event: FormEvent) => {
    event.preventDefault();
    update.mutate(
      { id: project.id, name },
      {
        onSuccess: () => {
          setEditing(false);
          toast({ title: 'Project updated' });
          void queryClient.invalidateQueries({ queryKey: projectKeys.one(project.id) });
        },
        onError: failureToast,
      },
    );
  };

  const setColour = (colour: string) => {
    if (colour === project.theme_color) return;
    update.mutate(
      { id: project.id, theme_color: colour },
      {
        onSuccess: () => queryClient.invalidateQueries({ queryKey: projectKeys.one(project.id) }),
        onError: failureToast,
      },
    );
  };

  return (
    <Card>
      <CardHeader className="flex flex-row items-start justify-between gap-4">
        <div className="space-y-1.5">
          <CardTitle>General Information</CardTitle>
          <CardDescription>Update your project display name</CardDescription>
        </div>
        {!editing && (
          <Button
            variant="outline"
            size="sm"
            onClick={() => {
              setName(project.name);
              setEditing(true);
            }}
          >
            <Pencil /> Edit Name
          </Button>
        )}
      </CardHeader>
      <CardContent>
        <form onSubmit={save} className="grid gap-4 sm:grid-cols-2">
          <div className="space-y-1">
            <p className="text-sm font-medium text-muted-foreground">Project Name</p>
            {editing ? (
              <Input
                aria-label="Project Name"
                value={name}
                required
                autoFocus
                onChange={(e) => setName(e.target.value)}
              />
            ) : (
              <p className="font-medium">{project.name}</p>
            )}
          </div>
          <div className="space-y-1">
            <p className="text-sm font-medium text-muted-foreground">Provider</p>
            <p className="font-medium">{providerTitle(project.db_provider)}</p>
          </div>
          <div className="space-y-2 sm:col-span-2">
            <p className="text-sm font-medium text-muted-foreground">Theme Color</p>
            <div className="flex flex-wrap gap-2">
              {THEME_PALETTE.map((theme) => (
                <button
                  key={theme.name}
                  type="button"
                  title={theme.name}
                  aria-label={`Theme colour ${theme.name}`}
                  aria-pressed={theme.name === project.theme_color}
                  disabled={update.isPending}
                  onClick={() => setColour(theme.name)}
                  className={cn(
                    'size-7 rounded-full border-2 border-transparent transition-transform hover:scale-110',
                    theme.name === project.theme_color && 'border-foreground',
                  )}
                  style={{ backgroundColor: themeColor(theme.name) }}
                />
              ))}
            </div>
          </div>
          {editing && (
            <div className="flex gap-2 sm:col-span-2">
              <Button type="submit" disabled={update.isPending}>
                {update.isPending ? 'Saving...' : 'Save Changes'}
              </Button>
              <Button
                type="button"
                variant="outline"
                onClick={() => {
                  setName(project.name);
                  setEditing(false);
                }}
              >
                Cancel
              </Button>
            </div>
          )}
        </form>
      </CardContent>
    </Card>
  );
}

function Warning({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="flex gap-3 rounded-lg border border-amber-500/40 bg-amber-500/10 p-3 text-sm">
      <AlertTriangle className="mt-0.5 size-4 shrink-0 text-amber-600" />
      <div>
        <p className="font-medium text-amber-800">{title}</p>
        <p className="text-amber-800/90">{children}</p>
      </div>
    </div>
  );
}

function CredentialLine({ row }: { row: CredentialRow }) {
  return (
    <div className="flex items-center justify-between gap-3 rounded-md border px-3 py-2">
      <div className="min-w-0">
        <p className="text-xs font-medium text-muted-foreground">{row.label}</p>
        <p className="font-mono text-sm tracking-widest">{MASK}</p>
      </div>
      {row.copyValue !== undefined && (
        <Button
          variant="ghost"
          size="icon-sm"
          title="Copy value"
          aria-label={`Copy ${row.label}`}
          onClick={() => void copy(row.label, row.copyValue as string)}
        >
          <Copy />
        </Button>
      )}
    </div>
  );
}

/** What the last real connection attempt found; nothing is claimed before one. */
function ConnectionStatusLine({ projectId }: { projectId: string }) {
  const { data, isLoading } = useConnectionStatus(projectId);
  if (isLoading) return null;
  const state = connectionState(data);
  const when = data ? formatRelativeTime(data.checked_at, { withoutAbout: true }) : '';
  return (
    <div className="flex items-start gap-2 text-sm" data-testid="connection-status">
      <span
        className={cn(
          'mt-1.5 size-2 shrink-0 rounded-full',
          state === 'online'
            ? 'bg-emerald-500'
            : state === 'unreachable'
              ? 'bg-red-500'
              : 'bg-muted-foreground/40',
        )}
      />
      {state === 'online' && <p>Connected — the database answered {when}.</p>}
      {state === 'unreachable' && (
        <p className="text-red-700">
          Unreachable ({when}): {data?.reason || 'Connection failed'}
        </p>
      )}
      {state === 'unchecked' && (
        <p className="text-muted-foreground">Not checked yet — no connection attempt so far.</p>
      )}
    </div>
  );
}

function CredentialsCard({ project }: { project: Project }) {
  const connection = useProjectConnection(project.id);
  const view = credentialView(project.db_provider, connection.data);
  return (
    <>
      <Card>
        <CardHeader>
          <CardTitle>Connection Credentials</CardTitle>
          <CardDescription>
            These credentials are used by Varnel to communicate with your database. They are
            read-only for security.
          </CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-3">
          <ConnectionStatusLine projectId={project.id} />
          {view.warning && (
            <Warning title={view.warning.title}>
              {view.warning.consoleLink ? (
                <>
                  Visit{' '}
                  <a
                    href={FIREBASE_CONSOLE_URL}
                    target="_blank"
                    rel="noreferrer"
                    className="font-medium underline"
                  >
                    Firebase Console
                  </a>
                  {view.warning.text}
                </>
              ) : (
                view.warning.text
              )}
            </Warning>
          )}
          {view.rows.map((row) => (
            <CredentialLine key={row.label} row={row} />
          ))}
          {view.serviceAccount && (
            <div className="rounded-md border px-3 py-2">
              <p className="text-xs font-medium text-muted-foreground">Service Account JSON</p>
              <pre className="mt-1 overflow-x-auto font-mono text-xs text-muted-foreground">
                {JSON.stringify(
                  { type: 'service_account', project_id: '••••••••', private_key: '••••••••' },
                  null,
                  2,
                )}
              </pre>
            </div>
          )}
        </CardContent>
      </Card>
      {connection.isSuccess && (
        <UpdateCredentialsCard project={project} connection={connection.data} />
      )}
    </>
  );
}

function DangerZone({ project }: { project: Project }) {
  const remove = useDeleteProject();
  const notice = useProjectRemovedNotice();
  const { user } = useAuth();
  const navigate = useNavigate();

  const confirm = () => {
    remove.mutate(project.id, {
      onSuccess: () => {
        if (user) {
          const meta = (user.user_metadata ?? {}) as { full_name?: string; name?: string };
          notice.mutate({
            email: user.email,
            name: meta.full_name || meta.name || user.email,
            projectName: project.name,
            dbProvider: project.db_provider,
          });
        }
        toast({ title: 'Project removed' });
        navigate('/');
      },
      onError: failureToast,
    });
  };

  return (
    <Card className="border-destructive/40">
      <CardHeader>
        <CardTitle className="text-destructive">Danger Zone</CardTitle>
        <CardDescription>
          Remove this project from Varnel. Your Supabase project will not be affected.
        </CardDescription>
      </CardHeader>
      <CardContent>
        <AlertDialog>
          <AlertDialogTrigger asChild>
            <Button variant="destructive">Remove Project</Button>
          </AlertDialogTrigger>
          <AlertDialogContent>
            <AlertDialogHeader>
              <AlertDialogTitle>Remove &quot;{project.name}&quot;?</AlertDialogTitle>
              <AlertDialogDescription>
                This will remove the project from Varnel. Your actual Supabase project will not be
                affected.
              </AlertDialogDescription>
            </AlertDialogHeader>
            <AlertDialogFooter>
              <AlertDialogCancel>Cancel</AlertDialogCancel>
              <AlertDialogAction variant="destructive" onClick={confirm}>
                Remove
              </AlertDialogAction>
            </AlertDialogFooter>
          </AlertDialogContent>
        </AlertDialog>
      </CardContent>
    </Card>
  );
}
