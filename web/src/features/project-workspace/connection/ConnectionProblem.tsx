import { Link } from 'react-router-dom';
import { XCircle } from 'lucide-react';
import { formatRelativeTime } from '@/lib/relative-time';
import { useConnectionStatus } from './hooks';
import { connectionState } from './status';

/** Says so, with the database's reason, when the project's last connection attempt failed. */
export function ConnectionProblem({ projectId }: { projectId: string }) {
  const { data } = useConnectionStatus(projectId);
  if (!data || connectionState(data) !== 'unreachable') return null;
  return (
    <div
      role="alert"
      className="flex flex-wrap items-start gap-3 rounded-lg border border-red-500/40 bg-red-500/10 px-4 py-3 text-sm"
    >
      <XCircle className="mt-0.5 size-4 shrink-0 text-red-600" />
      <div className="min-w-0 flex-1">
        <p className="font-medium text-red-700">
          The database could not be reached{' '}
          <span className="font-normal text-red-700/80">
            ({formatRelativeTime(data.checked_at, { withoutAbout: true })})
          </span>
        </p>
        <p className="break-words text-red-700/90">{data.reason || 'Connection failed'}</p>
      </div>
      <Link
        to={`/project/${projectId}/settings#credentials`}
        className="shrink-0 font-medium text-red-700 underline underline-offset-2"
      >
        Update credentials
      </Link>
    </div>
  );
}
