import { Badge } from '@/components/ui/badge';

export function ArchiveStatus({ restored }: { restored: boolean }) {
  return restored ? (
    <Badge variant="success">Restored</Badge>
  ) : (
    <Badge variant="warning">Archived</Badge>
  );
}
