import { useEffect, useRef } from 'react';
import { useNavigate } from 'react-router-dom';
import { toast } from '@/components/ui/use-toast';

export const INTERRUPTED_MESSAGE = 'Process interrupted. Starting over.';

/** Sends a user who arrived without the earlier steps back to the start, once. */
export function useRestartWhen(missing: boolean) {
  const navigate = useNavigate();
  const done = useRef(false);
  useEffect(() => {
    if (!missing || done.current) return;
    done.current = true;
    toast.error(INTERRUPTED_MESSAGE);
    navigate('/onboarding/terms', { replace: true });
  }, [missing, navigate]);
}
