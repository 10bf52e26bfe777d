import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import confetti from 'canvas-confetti';
import { CheckCircle2, Loader2 } from 'lucide-react';
import { useAuth } from '@/shared/session/authContext';
import { toast } from '@/components/ui/use-toast';
import { sendProjectAddedNotice } from '../data/projectAdded';
import { useCreateProject, type CreateProjectValues } from '../hooks';
import { createdProjectId } from '../rules';
import { errorText, fail } from './feedback';

const CELEBRATION_MS = 2500;

function celebrate() {
  const end = Date.now() + CELEBRATION_MS;
  const timer = window.setInterval(() => {
    const left = end - Date.now();
    if (left <= 0) return window.clearInterval(timer);
    const particleCount = 50 * (left / CELEBRATION_MS);
    const shot = (min: number, max: number) =>
      confetti({
        particleCount,
        startVelocity: 30,
        spread: 360,
        ticks: 60,
        zIndex: 1000,
        origin: { x: min + Math.random() * (max - min), y: Math.random() - 0.2 },
      });
    shot(0.1, 0.3);
    shot(0.7, 0.9);
  }, 250);
}

/**
 * Creates the project, tells the user by e-mail (best effort) and opens the new project once the
 * celebration has played.
 */
export function useProjectCreation() {
  const navigate = useNavigate();
  const { user } = useAuth();
  const create = useCreateProject();
  const [creating, setCreating] = useState(false);
  const [created, setCreated] = useState(false);

  async function submit(values: CreateProjectValues) {
    setCreating(true);
    try {
      const project = await create.mutateAsync(values);
      setCreated(true);
      toast({ title: 'Project created successfully! Redirecting...' });
      if (user?.email) {
        const meta = (user.user_metadata ?? {}) as Record<string, unknown>;
        const who = (meta.full_name as string) || (meta.name as string) || user.email;
        sendProjectAddedNotice({
          email: user.email,
          name: who,
          projectName: values.name,
          dbProvider: values.db_provider,
        }).catch((error: unknown) =>
          console.error('Failed to send project connection notification:', error),
        );
      }
      celebrate();
      const id = createdProjectId(project);
      window.setTimeout(() => navigate(id ? `/project/${id}` : '/'), CELEBRATION_MS);
    } catch (error) {
      setCreating(false);
      fail(errorText(error, 'Failed to add project'));
    }
  }

  return { creating, created, pending: create.isPending, submit };
}

/** Covers the page while the project is created and until the redirect. */
export function CreatingOverlay({ created, label }: { created: boolean; label: string }) {
  return (
    <div className="fixed inset-0 z-50 flex flex-col items-center justify-center gap-3 bg-background/90">
      {created ? (
        <>
          <CheckCircle2 className="h-12 w-12 text-green-500" />
          <p className="text-lg font-semibold">Connection Successful!</p>
          <p className="text-muted-foreground">Redirecting to dashboard...</p>
        </>
      ) : (
        <>
          <Loader2 className="h-10 w-10 animate-spin text-primary" />
          <p className="text-lg font-semibold">Connecting to {label}</p>
          <p className="text-muted-foreground">Establishing a secure connection...</p>
        </>
      )}
    </div>
  );
}
