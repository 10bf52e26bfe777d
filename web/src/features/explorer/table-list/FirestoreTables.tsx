import { useState } from 'react';
import { LayoutTemplate } from 'lucide-react';
import {
  useFirebaseCollections,
  useFirebaseCreateCollection,
  useFirebaseDatabases,
  useFirebaseDocuments,
  useFirebaseRefresh,
  useFirebaseSchema,
} from '@/backend/proxies';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Card, CardContent } from '@/components/ui/card';
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from '@/components/ui/collapsible';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import { Spinner } from '@/components/ui/spinner';
import type { Row } from '../data/types';
import { RowsGrid } from './RowsGrid';
import { ConnectFailed, Connecting, NamePicker, RefreshButton } from './parts';
import { toast } from '@/components/ui/use-toast';
import { TableTemplatePicker, type TableTemplate } from '../templates';
import { FIRST_PAGE, hasOtherPages, learnNextToken } from './tokenPaging';
import { TokenPager } from './TokenPager';
import { countNoun, countText } from '@/lib/plural';

function SchemaStrip({ fields, samples }: { fields: Record<string, unknown>[]; samples: number }) {
  if (fields.length === 0) return null;
  return (
    <Collapsible>
      <CollapsibleTrigger asChild>
        <Button variant="outline" size="sm">
          Inferred Schema ({countText(fields.length, 'field')} from {countText(samples, 'sample')})
        </Button>
      </CollapsibleTrigger>
      <CollapsibleContent>
        <table className="mt-2 w-full text-sm">
          <thead>
            <tr className="text-left text-muted-foreground">
              <th>Field</th>
              <th>Type</th>
              <th>Nullable</th>
              <th>Coverage</th>
            </tr>
          </thead>
          <tbody>
            {fields.map((f) => (
              <tr key={String(f.name)}>
                <td>{String(f.name)}</td>
                <td>{String(f.type ?? '')}</td>
                <td className={f.nullable ? 'text-amber-600' : 'text-green-600'}>
                  {f.nullable ? 'yes' : 'no'}
                </td>
                <td>{f.coverage === undefined ? '' : `${String(f.coverage)}%`}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </CollapsibleContent>
    </Collapsible>
  );
}

/** Firestore collections and their documents, paged by tokens. */
export function FirestoreTables({ projectId }: { projectId: string }) {
  const [database, setDatabase] = useState<string | null>(null);
  const [chosen, setCollection] = useState('');
  const [paging, setPaging] = useState(FIRST_PAGE);
  const databases = useFirebaseDatabases(projectId);
  const collections = useFirebaseCollections(projectId, database);
  const refresh = useFirebaseRefresh(projectId);
  const create = useFirebaseCreateCollection(projectId);

  async function createFrom(template: TableTemplate) {
    try {
      await create.mutateAsync({
        collectionName: template.tableName,
        fields: template.columns.map((c) => ({ name: c.name, type: 'string' })),
      });
      toast({ title: `Collection "${template.tableName}" created from template` });
      refresh();
    } catch (error) {
      toast({
        variant: 'destructive',
        title:
          error instanceof Error && error.message ? error.message : 'Failed to create collection',
      });
    }
  }
  const list = collections.data?.collections ?? [];

  const collection = chosen || list[0]?.name || '';

  const token = paging.tokens[paging.index];
  const documents = useFirebaseDocuments(projectId, collection || undefined, token, 25, database);
  const schema = useFirebaseSchema(projectId, collection || undefined, database);
  const next = documents.data?.next_page_token;
  const learned = learnNextToken(paging, next);
  if (learned !== paging) setPaging(learned);

  if (collections.isLoading) return <Connecting text="Connecting to Firebase…" />;
  if (collections.isError)
    return (
      <ConnectFailed
        title="Could not connect to Firebase"
        error={collections.error}
        fallback="Failed to fetch collections"
        onRetry={refresh}
      />
    );
  if (list.length === 0)
    return (
      <div className="grid justify-items-center gap-1 rounded-lg border border-dashed p-10 text-center">
        <p className="font-medium">No collections found</p>
        <p className="text-sm text-muted-foreground">
          Make sure your Firestore database has at least one collection.
        </p>
        <TableTemplatePicker
          onSelect={(t) => void createFrom(t)}
          trigger={
            <Button className="mt-3">
              <LayoutTemplate /> Get Started with a Template
            </Button>
          }
        />
      </div>
    );

  const dbList = databases.data?.databases ?? [];
  const data = (documents.data?.data ?? []) as Row[];
  const fields = documents.data?.fields ?? [];
  const total = documents.data?.count ?? 0;
  const showPager = total > 25 || hasOtherPages(paging, next);

  return (
    <div className="grid gap-4">
      <div className="flex flex-wrap items-center gap-2">
        {dbList.length > 1 && (
          <Select
            value={database ?? ''}
            onValueChange={(id) => {
              setDatabase(id);
              setCollection('');
              setPaging(FIRST_PAGE);
            }}
          >
            <SelectTrigger className="w-56" aria-label="Database">
              <SelectValue placeholder="Database" />
            </SelectTrigger>
            <SelectContent>
              {dbList.map((d) => (
                <SelectItem key={d.id} value={d.id}>
                  {d.id} <Badge variant="outline">{d.location}</Badge>
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        )}
        <NamePicker
          label="Select collection"
          value={collection}
          entries={list.map((c) => ({
            name: c.name,
            detail: (
              <span className="text-muted-foreground">{countText(c.doc_count ?? 0, 'doc')}</span>
            ),
          }))}
          onChange={(name) => {
            setCollection(name);
            setPaging(FIRST_PAGE);
          }}
        />
        <RefreshButton
          onClick={() => {
            refresh();
            void documents.refetch();
          }}
        />
        <TableTemplatePicker
          onSelect={(t) => void createFrom(t)}
          trigger={
            <Button variant="outline" size="sm">
              <LayoutTemplate /> Browse Templates (25)
            </Button>
          }
        />
        <span className="ml-auto text-sm text-muted-foreground">
          {countText(list.length, 'collection')}
          {dbList.length > 1 && database ? ` in ${database}` : ''}
        </span>
      </div>
      {!collection ? (
        <div className="grid gap-3 sm:grid-cols-3">
          {list.map((c) => (
            <Card key={c.name}>
              <CardContent>
                <p className="font-medium">{c.name}</p>
                <p className="text-sm text-muted-foreground">
                  {countText(c.doc_count ?? 0, 'document')}
                </p>
              </CardContent>
            </Card>
          ))}
        </div>
      ) : (
        <>
          <SchemaStrip
            fields={(schema.data?.fields ?? []) as Record<string, unknown>[]}
            samples={schema.data?.sampled_documents ?? 0}
          />
          <Card className="gap-0 overflow-hidden py-0">
            {documents.isLoading ? (
              <div className="grid place-items-center p-10">
                <Spinner />
              </div>
            ) : data.length === 0 ? (
              <p className="p-10 text-center text-muted-foreground">
                No documents found in {collection}
              </p>
            ) : (
              <RowsGrid
                rows={data}
                columns={fields}
                cut={120}
                headerLabel={(c) =>
                  c === '__id' ? 'Document ID' : c.startsWith('__') ? c.slice(2) : c
                }
                headerClass={(c) =>
                  c === '__id'
                    ? 'text-orange-600'
                    : c.startsWith('__')
                      ? 'text-muted-foreground'
                      : undefined
                }
              />
            )}
            {showPager && (
              <TokenPager
                paging={paging}
                next={next}
                onPaging={setPaging}
                summary={`${total.toLocaleString()} total ${countNoun(total, 'document')}`}
              />
            )}
          </Card>
        </>
      )}
    </div>
  );
}
