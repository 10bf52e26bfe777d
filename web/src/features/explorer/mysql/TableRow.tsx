import { ChevronDown, KeyRound, Table2 } from 'lucide-react';
import { useMysqlTableInfo } from '@/backend/proxies';
import { Button } from '@/components/ui/button';
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from '@/components/ui/collapsible';
import { Spinner } from '@/components/ui/spinner';
import {
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow as Row,
} from '@/components/ui/table';
import { failureMessage } from '../kind-page/failureToast';
import { tableColumns } from './tableColumns';
import { ViewToggleButton } from '../kind-page/ViewToggleButton';

/** One table: its name and View/Hide; the open row shows its columns. */
export function TableRow({
  projectId,
  name,
  open,
  onToggle,
}: {
  projectId: string;
  name: string;
  open: boolean;
  onToggle: () => void;
}) {
  return (
    <li className="grid gap-2 rounded-lg border p-3" data-testid="table-row">
      <div className="flex items-center gap-2">
        <Table2 className="size-4 text-blue-600" aria-hidden />
        <span className="min-w-0 flex-1 truncate font-mono text-sm">{name}</span>
        <ViewToggleButton name={name} open={open} onToggle={onToggle} />
      </div>
      {open && <ColumnDetails projectId={projectId} table={name} />}
    </li>
  );
}

function ColumnDetails({ projectId, table }: { projectId: string; table: string }) {
  const info = useMysqlTableInfo(projectId, table);
  if (info.isPending) return <Spinner className="size-4" label="Loading columns" />;
  if (info.isError) {
    return (
      <p className="text-sm text-destructive">
        {failureMessage(info.error, 'Could not read the columns')}
      </p>
    );
  }
  const columns = tableColumns(info.data);
  return (
    <Collapsible className="grid gap-2">
      <CollapsibleTrigger asChild>
        <Button variant="ghost" size="sm" className="group w-fit">
          <ChevronDown className="transition-transform group-data-[state=open]:rotate-180" />
          Columns ({columns.length})
        </Button>
      </CollapsibleTrigger>
      <CollapsibleContent>
        <Table>
          <TableHeader>
            <Row>
              <TableHead>Name</TableHead>
              <TableHead>Type</TableHead>
              <TableHead>Nullable</TableHead>
              <TableHead>Primary</TableHead>
            </Row>
          </TableHeader>
          <TableBody>
            {columns.map((column) => (
              <Row key={column.name}>
                <TableCell className="font-mono text-xs">{column.name}</TableCell>
                <TableCell className="font-mono text-xs">{column.type}</TableCell>
                <TableCell>{column.nullable ? 'yes' : 'no'}</TableCell>
                <TableCell>
                  {column.isPrimaryKey ? (
                    <KeyRound className="size-4 text-amber-500" aria-label="Primary key" />
                  ) : (
                    '—'
                  )}
                </TableCell>
              </Row>
            ))}
          </TableBody>
        </Table>
      </CollapsibleContent>
    </Collapsible>
  );
}
