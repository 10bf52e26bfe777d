import { Fragment } from 'react';
import { ChevronRight } from 'lucide-react';
import { breadcrumbFolders } from './storageRules';

function Crumb({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" className="hover:text-foreground hover:underline" onClick={onClick}>
      {label}
    </button>
  );
}

/** "Storage" / bucket / each folder, each one a way back to that place. */
export function StorageBreadcrumb({
  bucket,
  folder,
  onBuckets,
  onFolder,
}: {
  bucket: string;
  folder: string;
  onBuckets: () => void;
  onFolder: (path: string) => void;
}) {
  const separator = <ChevronRight className="size-3.5" aria-hidden />;
  return (
    <nav
      aria-label="Breadcrumb"
      className="flex flex-wrap items-center gap-1 text-sm text-muted-foreground"
    >
      <Crumb label="Storage" onClick={onBuckets} />
      {separator}
      <Crumb label={bucket} onClick={() => onFolder('')} />
      {breadcrumbFolders(folder).map(({ name, path }) => (
        <Fragment key={path}>
          {separator}
          <Crumb label={name} onClick={() => onFolder(path)} />
        </Fragment>
      ))}
    </nav>
  );
}
