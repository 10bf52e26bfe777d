import { useState, type ReactNode } from 'react';
import { Leaf, Plus, RefreshCw } from 'lucide-react';
import { useMongoCollections } from '@/backend/proxies';
import { Button } from '@/components/ui/button';
import { Card, CardAction, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Spinner } from '@/components/ui/spinner';
import { useProjectConnection } from '@/features/project-workspace/data';
import { TABLE_TEMPLATES, TableTemplatePicker } from '@/features/explorer/templates';
import { failureMessage } from '../kind-page/failureToast';
import { listedNames } from '../kind-page/listedNames';
import { CollectionNameDialog } from './CollectionNameDialog';
import { CollectionRow } from './CollectionRow';
import { DeleteCollectionDialog } from './DeleteCollectionDialog';
import { useCollectionActions } from './useCollectionActions';

function BrowseTemplatesButton({ label }: { label: string }) {
  return (
    <Button variant="outline" size="sm">
      <Plus /> {label}
    </Button>
  );
}

/** The collections of a MongoDB project, with create, rename, delete and inspect. */
export function CollectionsCard({ projectId }: { projectId: string }) {
  const collections = useMongoCollections(projectId);
  const actions = useCollectionActions(projectId);
  const [openRow, setOpenRow] = useState<string | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const [createName, setCreateName] = useState('');
  const [renaming, setRenaming] = useState<{ from: string; to: string } | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);

  const names = listedNames(collections.data);
  const browse = `Browse Templates (${TABLE_TEMPLATES.length})`;
  const templates = (label: string) => (
    <TableTemplatePicker
      trigger={<BrowseTemplatesButton label={label} />}
      onSelect={(template) => void actions.createFromTemplate(template)}
    />
  );
  const createButton = (label: string) => (
    <Button size="sm" onClick={() => setCreateOpen(true)}>
      <Plus /> {label}
    </Button>
  );

  async function submitCreate() {
    if (await actions.create(createName)) {
      setCreateName('');
      setCreateOpen(false);
    }
  }

  async function submitRename() {
    if (!renaming) return;
    if (await actions.rename(renaming.from, renaming.to)) {
      // The open row follows its collection to the new name.
      setOpenRow((open) => (open === renaming.from ? renaming.to.trim() : open));
      setRenaming(null);
    }
  }

  async function confirmDelete(name: string) {
    setDeleting(null);
    if (await actions.remove(name)) setOpenRow(null);
  }

  async function refresh() {
    setRefreshing(true);
    try {
      await actions.refresh();
    } finally {
      setRefreshing(false);
    }
  }

  let title: ReactNode = 'Collections';
  let headerButtons: ReactNode = null;
  let body: ReactNode;
  if (collections.isPending) {
    body = <Centered>Loading collections...</Centered>;
  } else if (collections.isError) {
    body = <LoadFailure projectId={projectId} error={collections.error} />;
  } else if (names.length === 0) {
    headerButtons = (
      <>
        {templates(browse)}
        {createButton('Create Collection')}
      </>
    );
    body = (
      <div className="grid justify-items-center gap-3 rounded-lg border-2 border-dashed p-10 text-center">
        <Leaf className="size-8 text-muted-foreground" aria-hidden />
        <p className="text-muted-foreground">No collections found</p>
        <div className="flex flex-wrap justify-center gap-2">
          {createButton('Create Your First Collection')}
          {templates('Get Started with a Template')}
        </div>
      </div>
    );
  } else {
    title = `Collections (${names.length})`;
    headerButtons = (
      <>
        <Button variant="outline" size="sm" disabled={refreshing} onClick={() => void refresh()}>
          <RefreshCw className={refreshing ? 'animate-spin' : undefined} /> Refresh
        </Button>
        {templates(browse)}
        {createButton('Create Collection')}
      </>
    );
    body = (
      <ul className="grid gap-2">
        {names.map((name) => (
          <CollectionRow
            key={name}
            projectId={projectId}
            name={name}
            open={openRow === name}
            deleteDisabled={actions.deleting}
            onToggle={() => setOpenRow((open) => (open === name ? null : name))}
            onEdit={() => setRenaming({ from: name, to: name })}
            onDelete={() => setDeleting(name)}
          />
        ))}
      </ul>
    );
  }

  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Leaf className="size-5 text-green-600" aria-hidden />
          {title}
        </CardTitle>
        {headerButtons && <CardAction className="flex flex-wrap gap-2">{headerButtons}</CardAction>}
      </CardHeader>
      <CardContent>{body}</CardContent>
      <CollectionNameDialog
        open={createOpen}
        title="Create New Collection"
        description="Enter a name for your new MongoDB collection"
        placeholder="collection_name"
        submitLabel="Create"
        value={createName}
        pending={actions.creating}
        onChange={setCreateName}
        onSubmit={() => void submitCreate()}
        onClose={() => setCreateOpen(false)}
      />
      <CollectionNameDialog
        open={renaming !== null}
        title="Rename Collection"
        description={`Enter the new name for the collection "${renaming?.from ?? ''}"`}
        placeholder="new_collection_name"
        submitLabel="Rename"
        value={renaming?.to ?? ''}
        pending={actions.renaming}
        onChange={(to) => setRenaming((r) => (r ? { ...r, to } : r))}
        onSubmit={() => void submitRename()}
        onClose={() => setRenaming(null)}
      />
      <DeleteCollectionDialog
        collection={deleting}
        onConfirm={(name) => void confirmDelete(name)}
        onClose={() => setDeleting(null)}
      />
    </Card>
  );
}

function Centered({ children }: { children: ReactNode }) {
  return (
    <div className="flex items-center justify-center gap-2 py-8 text-muted-foreground">
      <Spinner className="size-4" />
      {children}
    </div>
  );
}

/** Why the list could not be read, with the stored settings that are missing. */
function LoadFailure({ projectId, error }: { projectId: string; error: unknown }) {
  const connection = useProjectConnection(projectId);
  const stored = connection.data;
  return (
    <div
      role="alert"
      className="grid gap-1 rounded-md border border-destructive/40 bg-destructive/10 p-4 text-sm text-destructive"
    >
      <p className="font-medium">Failed to load collections</p>
      <p>{failureMessage(error, 'Unknown error')}</p>
      {stored && !stored.has_mongodb_uri && <p>Missing MongoDB URI credentials</p>}
      {stored && !stored.mongodb_database && <p>Missing MongoDB database name</p>}
    </div>
  );
}
