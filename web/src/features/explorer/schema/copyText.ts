import { toast } from '@/components/ui/use-toast';

export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    toast({ title: 'Copied' });
  } catch {
    toast({ variant: 'destructive', title: 'Could not copy to the clipboard' });
  }
}
