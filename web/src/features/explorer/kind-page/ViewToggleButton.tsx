import { Eye, EyeOff } from 'lucide-react';
import { Button } from '@/components/ui/button';

/** "View"/"Hide" of a list row that opens to show its details (one open row per list). */
export function ViewToggleButton({
  name,
  open,
  onToggle,
}: {
  name: string;
  open: boolean;
  onToggle: () => void;
}) {
  return (
    <Button
      variant="outline"
      size="sm"
      onClick={onToggle}
      aria-expanded={open}
      aria-label={`${open ? 'Hide' : 'View'} ${name}`}
    >
      {open ? <EyeOff /> : <Eye />} {open ? 'Hide' : 'View'}
    </Button>
  );
}
