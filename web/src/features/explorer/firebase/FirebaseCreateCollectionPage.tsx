import { useState } from 'react';
import { useParams } from 'react-router-dom';
import { useQueryClient } from '@tanstack/react-query';
import { Flame, FolderPlus, Plus } from 'lucide-react';
import { useFirebaseCreateCollection } from '@/backend/proxies';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui/card';
import { toast } from '@/components/ui/use-toast';
import { useProject } from '@/features/projects/hooks';
import { workspaceKeys } from '@/features/project-workspace/keys';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { blankDraft, namedFields, newCollectionError } from './collectionTemplates';
import { errorText } from '@/features/projects/wizard/feedback';
import { NewCollectionDialog, type CollectionDraft } from './NewCollectionDialog';

const TITLE = 'Create Firestore Collection';

/** Creates a Firestore collection from a template or from scratch. */
export function FirebaseCreateCollectionPage() {
  const { id = '' } = useParams();
  const { data: project } = useProject(id);
  usePageMeta(TITLE, 'Create a new Firestore collection.', null, null, project?.name);
  const queryClient = useQueryClient();
  const create = useFirebaseCreateCollection(id);
  const [open, setOpen] = useState(false);
  const [step, setStep] = useState<'templates' | 'customize'>('templates');
  const [draft, setDraft] = useState<CollectionDraft>(blankDraft);

  function close() {
    setOpen(false);
    setStep('templates');
    setDraft(blankDraft());
  }

  async function submit() {
    const problem = newCollectionError(draft.name, draft.fields);
    if (problem) {
      toast({ variant: 'destructive', title: problem });
      return;
    }
    const name = draft.name.trim();
    try {
      await create.mutateAsync({ collectionName: name, fields: namedFields(draft.fields) });
      toast({ title: `Collection "${name}" created successfully!` });
      close();
      // The sidebar lists collections; it must show the new one.
      void queryClient.invalidateQueries({ queryKey: workspaceKeys.tablesListPrefix(id) });
    } catch (error) {
      toast({ variant: 'destructive', title: errorText(error, 'Failed to create collection') });
    }
  }

  return (
    <div className="grid gap-4 p-6">
      <h1 className="flex items-center gap-2 text-2xl font-semibold">
        <Flame className="size-6 text-orange-500" aria-hidden />
        {TITLE}
      </h1>
      <Card>
        <CardHeader className="flex flex-row flex-wrap items-start justify-between gap-3">
          <div className="grid gap-1.5">
            <CardTitle>{TITLE}</CardTitle>
            <CardDescription>Choose from templates or create a custom collection</CardDescription>
          </div>
          <Button onClick={() => setOpen(true)}>
            <Plus /> New Collection
          </Button>
        </CardHeader>
        <CardContent>
          <div className="grid justify-items-center gap-1 rounded-lg border border-dashed p-10 text-center">
            <FolderPlus className="size-10 text-muted-foreground" aria-hidden />
            <p className="font-medium">Create a new Firestore collection</p>
            <p className="text-sm text-muted-foreground">
              Click the button above to choose from 12+ templates or create a custom collection
            </p>
          </div>
        </CardContent>
      </Card>
      <NewCollectionDialog
        open={open}
        step={step}
        draft={draft}
        creating={create.isPending}
        onOpenChange={(next) => (next ? setOpen(true) : close())}
        onStep={setStep}
        onDraft={setDraft}
        onCreate={() => void submit()}
      />
    </div>
  );
}
