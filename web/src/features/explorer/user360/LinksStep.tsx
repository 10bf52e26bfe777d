import { useState } from 'react';
import { ScanSearch } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Spinner } from '@/components/ui/spinner';
import { toastFailure } from '../kind-page/failureToast';
import { useUser360AutoDetect } from './data/autoDetect';
import { useUser360DeleteLink } from './data/deleteLink';
import { useUser360SaveRelationship, useUser360SaveRelationships } from './data/saveRelationship';
import { useUser360SaveResource } from './data/saveResource';
import type { Links, LinkType, RelationshipDraft, ResourceDraft } from './data/types';
import { RelationshipsCard, ResourcesCard } from './LinkCards';
import { scannedRelationships } from './setupRules';

/** A set-up write failed: the console keeps the cause, the person sees the message. */
function reportFailure(error: unknown, fallback: string) {
  console.error(fallback, error);
  toastFailure(error, fallback);
}

/** Step 3: the explicit links of the manual mode, and a scan that adds the found ones. */
export function LinksStep({
  projectId,
  entityTable,
  links,
  onChangeMode,
  onFinish,
}: {
  projectId: string;
  entityTable: string;
  links: Links;
  onChangeMode: () => void;
  onFinish: () => void;
}) {
  const addRelationship = useUser360SaveRelationship(projectId);
  const addResource = useUser360SaveResource(projectId);
  const removeLink = useUser360DeleteLink(projectId);
  const detect = useUser360AutoDetect(projectId);
  const addScanned = useUser360SaveRelationships(projectId);
  const [scanning, setScanning] = useState(false);

  async function scan() {
    setScanning(true);
    try {
      const found = scannedRelationships(await detect.mutateAsync(), entityTable);
      await addScanned.mutateAsync(found);
    } catch (error) {
      reportFailure(error, 'Failed to scan for foreign keys');
    } finally {
      setScanning(false);
    }
  }

  async function save<D>(write: (draft: D) => Promise<unknown>, draft: D, fallback: string) {
    try {
      await write(draft);
    } catch (error) {
      reportFailure(error, fallback);
      throw error;
    }
  }

  function remove(id: string, type: LinkType) {
    removeLink.mutate(
      { id, type },
      { onError: (error) => reportFailure(error, 'Failed to remove the link') },
    );
  }

  return (
    <div className="grid gap-4">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h2 className="text-lg font-semibold">Manual Relationships</h2>
        <div className="flex gap-2">
          <Button variant="outline" onClick={onChangeMode}>
            Change Mode
          </Button>
          <Button variant="outline" onClick={() => void scan()} disabled={scanning}>
            {scanning ? <Spinner className="size-4" label="Scanning" /> : <ScanSearch />} Scan
            Schema for FKs
          </Button>
        </div>
      </div>
      <RelationshipsCard
        relationships={links.relationships}
        entityTable={entityTable}
        onAdd={(draft: RelationshipDraft) =>
          save(addRelationship.mutateAsync, draft, 'Failed to add the related table')
        }
        onDelete={(id) => remove(id, 'relationship')}
      />
      <ResourcesCard
        resources={links.resources}
        onAdd={(draft: ResourceDraft) =>
          save(addResource.mutateAsync, draft, 'Failed to add the file table')
        }
        onDelete={(id) => remove(id, 'resource')}
      />
      <div className="flex justify-end">
        <Button onClick={onFinish}>Finish &amp; View Profiles</Button>
      </div>
    </div>
  );
}
