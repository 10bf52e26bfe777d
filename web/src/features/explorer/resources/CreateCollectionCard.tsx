import { useState } from 'react';
import { Flame, Plus, X } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import { toast } from '@/components/ui/use-toast';
import { toastFailure } from '../kind-page/failureToast';
import { useInsertDocument } from './data/insertDocument';
import {
  collectionFormError,
  documentFromRows,
  initialFieldRows,
  type FieldRow,
} from './documentRules';

/** Creates a Firestore collection by adding its first document. */
export function CreateCollectionCard({ projectId }: { projectId: string }) {
  const [name, setName] = useState('');
  const [rows, setRows] = useState<FieldRow[]>(initialFieldRows);
  const insert = useInsertDocument(projectId);

  const update = (index: number, next: Partial<FieldRow>) =>
    setRows((current) => current.map((r, i) => (i === index ? { ...r, ...next } : r)));

  async function initialise() {
    const problem = collectionFormError(name, rows);
    if (problem) {
      toast.error(problem);
      return;
    }
    const collection = name.trim();
    try {
      await insert.mutateAsync({ collection, docData: documentFromRows(rows) });
      toast.success(`Collection ${collection} initialized with first document`);
      setRows(initialFieldRows());
    } catch (error) {
      toastFailure(error, 'Failed to create Firebase collection');
    }
  }

  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Flame className="size-5 text-orange-500" aria-hidden /> Create Firestore Collection
        </CardTitle>
        <CardDescription>
          In Firestore, collections are implicitly created when their first document is added.
          Define a collection name and provide the fields for the initial document.
        </CardDescription>
      </CardHeader>
      <CardContent className="grid gap-4">
        <Input
          value={name}
          onChange={(e) => setName(e.target.value)}
          placeholder="Collection name (e.g. users, default: projects)"
          aria-label="Collection name"
        />
        <div className="grid gap-2">
          <h3 className="text-sm font-medium">Initial Document Fields</h3>
          {rows.map((row, index) => (
            <div key={index} className="flex items-center gap-2">
              <Input
                value={row.key}
                onChange={(e) => update(index, { key: e.target.value })}
                placeholder="Field key"
                aria-label={`Field ${index + 1} key`}
              />
              <Input
                value={row.value}
                onChange={(e) => update(index, { value: e.target.value })}
                placeholder="Value (Valid JSON or string)"
                aria-label={`Field ${index + 1} value`}
              />
              <Button
                variant="ghost"
                size="icon"
                disabled={rows.length === 1}
                aria-label={`Remove field ${index + 1}`}
                onClick={() => setRows((current) => current.filter((_, i) => i !== index))}
              >
                <X />
              </Button>
            </div>
          ))}
          <div>
            <Button
              variant="outline"
              onClick={() => setRows((current) => [...current, { key: '', value: '' }])}
            >
              <Plus /> Add Field
            </Button>
          </div>
        </div>
        <div>
          <Button disabled={insert.isPending} onClick={() => void initialise()}>
            {insert.isPending ? 'Creating Collection...' : 'Initialize Collection'}
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}
