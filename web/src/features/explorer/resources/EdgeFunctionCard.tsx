import { useState } from 'react';
import { RefreshCw, Zap } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import { toast } from '@/components/ui/use-toast';
import { toastFailure } from '../kind-page/failureToast';
import { CodeEditor } from './CodeEditor';
import { useCreateEdgeFunction } from './data/createEdgeFunction';
import { useEdgeFunctionSource } from './data/edgeFunctionSource';
import { useUpdateEdgeFunction } from './data/updateEdgeFunction';
import { createFunctionError, createdFunctionText, updateFunctionError } from './functionRules';
import { DEFAULT_FUNCTION_SOURCE, type FunctionTemplate } from './functionTemplates';
import { FunctionTemplatePicker } from './FunctionTemplatePicker';
import { NativeSelect } from './NativeSelect';
import type { useFunctionList } from './useFunctionList';

type FunctionList = ReturnType<typeof useFunctionList>;

/** New server functions from templates, and edits of deployed ones. */
export function EdgeFunctionCard({ projectId, list }: { projectId: string; list: FunctionList }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Zap className="size-5 text-amber-500" aria-hidden /> Create Edge Function
        </CardTitle>
      </CardHeader>
      <CardContent className="grid gap-6">
        <NewFunction projectId={projectId} />
        <ExistingFunction projectId={projectId} list={list} />
      </CardContent>
    </Card>
  );
}

function NewFunction({ projectId }: { projectId: string }) {
  const [slug, setSlug] = useState('');
  const [code, setCode] = useState(DEFAULT_FUNCTION_SOURCE);
  const create = useCreateEdgeFunction(projectId);

  function applyTemplate(template: FunctionTemplate) {
    setSlug(template.slug);
    setCode(template.code);
    toast.success(`Applied template: ${template.label}`);
  }

  async function deploy() {
    const problem = createFunctionError(slug, code);
    if (problem) {
      toast.error(problem);
      return;
    }
    try {
      const answer = await create.mutateAsync({ slug, code });
      toast.success(createdFunctionText(answer, slug));
    } catch (error) {
      toastFailure(error, 'Failed to create edge function');
    }
  }

  return (
    <section className="grid gap-3" aria-label="New edge function">
      <div>
        <FunctionTemplatePicker onSelect={applyTemplate} />
      </div>
      <Input
        value={slug}
        onChange={(e) => setSlug(e.target.value)}
        placeholder="Function slug (e.g. hello-world)"
        aria-label="Function slug"
      />
      <CodeEditor value={code} onChange={setCode} label="Function code" />
      <div>
        <Button disabled={create.isPending} onClick={() => void deploy()}>
          {create.isPending ? 'Creating edge function...' : 'Deploy edge function to project'}
        </Button>
      </div>
    </section>
  );
}

function ExistingFunction({ projectId, list }: { projectId: string; list: FunctionList }) {
  const [selected, setSelected] = useState('');
  const [code, setCode] = useState('');
  const source = useEdgeFunctionSource(projectId);
  const update = useUpdateEdgeFunction(projectId);
  const functions = list.data?.functions ?? [];
  const busy = list.isFetching;

  async function load(slug: string) {
    if (slug === '') return;
    try {
      setCode(await source.mutateAsync(slug));
      toast.success(`Loaded source for ${slug}`);
    } catch (error) {
      toastFailure(error, 'Failed to load function source');
    }
  }

  function choose(slug: string) {
    setSelected(slug);
    void load(slug);
  }

  async function deployUpdate() {
    const problem = updateFunctionError(selected, code);
    if (problem) {
      toast.error(problem);
      return;
    }
    const slug = selected.trim();
    // Keep the function's own token check; unknown functions stay protected.
    const verifyJwt = functions.find((f) => f.slug === slug)?.verifyJwt ?? true;
    try {
      await update.mutateAsync({ slug, code, verifyJwt });
      toast.success(`Edge function updated successfully: ${slug}`);
    } catch (error) {
      toastFailure(error, 'Failed to deploy function update');
    }
  }

  return (
    <section className="grid gap-3 border-t pt-6" aria-label="Edit existing edge function">
      <h3 className="font-medium">Edit Existing Edge Function</h3>
      <div className="flex flex-wrap items-center gap-2">
        <NativeSelect
          className="w-auto flex-1"
          value={selected}
          onChange={(e) => choose(e.target.value)}
          aria-label="Existing edge function"
        >
          <option value="">
            {list.isLoading ? 'Loading functions...' : 'Select existing edge function'}
          </option>
          {functions.map((f) => (
            <option key={f.slug} value={f.slug}>
              {f.name}
            </option>
          ))}
        </NativeSelect>
        <Button variant="outline" disabled={busy} onClick={() => void list.refetch()}>
          <RefreshCw /> {busy ? 'Refreshing...' : 'Refresh'}
        </Button>
        <Button
          variant="outline"
          disabled={selected === '' || source.isPending}
          onClick={() => void load(selected)}
        >
          {source.isPending ? 'Loading...' : 'Load'}
        </Button>
      </div>
      <CodeEditor
        value={code}
        onChange={setCode}
        label="Existing function code"
        placeholder="Select an existing function to load and edit its source code"
      />
      <div>
        <Button
          disabled={selected === '' || code.trim() === '' || update.isPending}
          onClick={() => void deployUpdate()}
        >
          {update.isPending ? 'Deploying update...' : 'Deploy update to existing function'}
        </Button>
      </div>
    </section>
  );
}
