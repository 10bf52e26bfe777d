import { toast } from '@/components/ui/use-toast';

export function fail(text: string) {
  toast({ title: text, variant: 'destructive' });
}

export function errorText(error: unknown, fallback: string) {
  return error instanceof Error && error.message ? error.message : fallback;
}
