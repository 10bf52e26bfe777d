import { ChevronDown } from 'lucide-react';
import { useMongoSchema } from '@/backend/proxies';
import { Button } from '@/components/ui/button';
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from '@/components/ui/collapsible';
import {
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
} from '@/components/ui/table';
import { failureMessage } from '../kind-page/failureToast';
import { inferredSchema } from './schemaFields';

/** The fields sampled from one collection; nothing while loading or when none were found. */
export function InferredSchemaStrip({
  projectId,
  collection,
}: {
  projectId: string;
  collection: string;
}) {
  const schema = useMongoSchema(projectId, collection);
  if (schema.isError) {
    return (
      <p className="text-sm text-muted-foreground">
        {failureMessage(schema.error, 'Could not infer the schema')}
      </p>
    );
  }
  if (!schema.data) return null;
  const { fields, sampledDocuments } = inferredSchema(schema.data);
  if (fields.length === 0) return null;
  return (
    <Collapsible className="grid gap-2">
      <CollapsibleTrigger asChild>
        <Button variant="ghost" size="sm" className="group w-fit">
          <ChevronDown className="transition-transform group-data-[state=open]:rotate-180" />
          Inferred Schema ({fields.length} fields from {sampledDocuments} samples)
        </Button>
      </CollapsibleTrigger>
      <CollapsibleContent>
        <Table>
          <TableHeader>
            <TableRow>
              <TableHead>Field</TableHead>
              <TableHead>Type</TableHead>
              <TableHead>Nullable</TableHead>
              <TableHead>Coverage</TableHead>
            </TableRow>
          </TableHeader>
          <TableBody>
            {fields.map((field) => (
              <TableRow key={field.name}>
                <TableCell className="font-mono text-xs">{field.name}</TableCell>
                <TableCell className="font-mono text-xs">{field.type}</TableCell>
                <TableCell className={field.nullable ? 'text-amber-600' : 'text-green-600'}>
                  {field.nullable ? 'yes' : 'no'}
                </TableCell>
                <TableCell>{field.coverage}</TableCell>
              </TableRow>
            ))}
          </TableBody>
        </Table>
      </CollapsibleContent>
    </Collapsible>
  );
}
