import { useState } from 'react';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { ArrowLeft } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Spinner } from '@/components/ui/spinner';
import { useProject } from '@/features/projects/hooks';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { toastFailure } from '../kind-page/failureToast';
import { useUser360Entity } from './data/entity';
import { useUser360Relationships } from './data/links';
import { useUser360SaveEntity } from './data/saveEntity';
import type { Entity, Links } from './data/types';
import { BaseTableStep, DiscoveryModeStep } from './EntitySteps';
import { LinksStep } from './LinksStep';
import { draftFromEntity, openingStep, type SetupStep } from './setupRules';

const NO_LINKS: Links = { relationships: [], resources: [] };

function Wizard({
  projectId,
  saved,
  links,
}: {
  projectId: string;
  saved: Entity | null;
  links: Links;
}) {
  const navigate = useNavigate();
  const [draft, setDraft] = useState(() => draftFromEntity(saved));
  const [step, setStep] = useState<SetupStep>(() => openingStep(saved));
  const saveEntity = useUser360SaveEntity(projectId);
  const listPath = `/project/${projectId}/user360`;

  function save() {
    const trimmed = {
      ...draft,
      table_name: draft.table_name.trim(),
      primary_key_column: draft.primary_key_column.trim(),
      display_column: draft.display_column.trim(),
      avatar_column: draft.avatar_column.trim(),
    };
    saveEntity.mutate(trimmed, {
      onSuccess: () => {
        if (draft.tracking_mode === 'auto') navigate(listPath);
        else setStep(3);
      },
      onError: (error) => {
        console.error('Failed to save the User 360 configuration', error);
        toastFailure(error, 'Failed to save the configuration');
      },
    });
  }

  if (step === 1) {
    return <BaseTableStep draft={draft} onChange={setDraft} onNext={() => setStep(2)} />;
  }
  if (step === 2) {
    return (
      <DiscoveryModeStep
        mode={draft.tracking_mode}
        saving={saveEntity.isPending}
        onMode={(tracking_mode) => setDraft({ ...draft, tracking_mode })}
        onBack={() => setStep(1)}
        onSave={save}
      />
    );
  }
  return (
    <LinksStep
      projectId={projectId}
      entityTable={draft.table_name.trim()}
      links={links}
      onChangeMode={() => setStep(2)}
      onFinish={() => navigate(listPath)}
    />
  );
}

/** The set-up: the user table, how related rows are found, and the explicit links. */
export function User360SetupPage() {
  const { id = '' } = useParams();
  const { data: project } = useProject(id);
  usePageMeta(
    'User 360 Setup',
    'Configure how user profiles are generated.',
    null,
    null,
    project?.name,
  );
  const entity = useUser360Entity(id);
  const links = useUser360Relationships(id);

  return (
    <div className="mx-auto grid max-w-4xl gap-6 p-6">
      <div className="flex items-start gap-3">
        <Button variant="ghost" size="icon" asChild>
          <Link to={`/project/${id}/user360`} aria-label="Back to the user list">
            <ArrowLeft />
          </Link>
        </Button>
        <div>
          <h1 className="text-2xl font-semibold">User 360° Setup</h1>
          <p className="text-sm text-muted-foreground">
            Configure how user profiles are generated from your database.
          </p>
        </div>
      </div>
      {entity.isLoading || links.isLoading ? (
        <div className="grid justify-items-center p-10">
          <Spinner />
        </div>
      ) : (
        <Wizard projectId={id} saved={entity.data ?? null} links={links.data ?? NO_LINKS} />
      )}
    </div>
  );
}
