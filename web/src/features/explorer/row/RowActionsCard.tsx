import { useState } from 'react';
import { CheckCircle2, XCircle } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Card, CardContent } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import { toast } from '@/components/ui/use-toast';
import type { Project } from '@/features/projects/hooks';
import { useBucketFileTypes, useBuckets, useUploadFile } from './rowData';
import { uploadPath } from './rowRules';

/** Status shortcuts and the upload-and-link form of the row page. */
export function RowActionsCard({
  projectId,
  project,
  table,
  statusColumn,
  targets,
  onStatus,
  onLinked,
  afterLink,
}: {
  projectId: string;
  project: Project;
  table: string;
  statusColumn: string | null;
  targets: string[];
  onStatus: (value: 'approved' | 'rejected') => void;
  onLinked: (column: string, path: string) => Promise<unknown>;
  afterLink: () => void;
}) {
  const [column, setColumn] = useState('');
  const [bucket, setBucket] = useState('');
  const [file, setFile] = useState<File | null>(null);
  const buckets = useBuckets(projectId, targets.length > 0 && project.db_provider === 'supabase');
  const types = useBucketFileTypes(projectId, bucket);
  const upload = useUploadFile(projectId);
  const [running, setRunning] = useState(false);

  async function uploadAndLink() {
    setRunning(true);
    try {
      if (!column || !bucket || !file) throw new Error('Select column, bucket, and file');
      const path = await upload.mutateAsync({ bucket, path: uploadPath(table, file.name), file });
      await onLinked(column, path);
      toast({ title: `Uploaded and linked file: ${path}` });
      afterLink();
    } catch (error) {
      toast({
        variant: 'destructive',
        title: error instanceof Error && error.message ? error.message : 'Failed to upload file',
      });
    } finally {
      setRunning(false);
    }
  }

  return (
    <Card>
      <CardContent className="grid gap-4">
        {statusColumn && (
          <div className="grid gap-2">
            <p className="text-sm font-medium">Status actions</p>
            <div className="flex gap-2">
              <Button variant="success" size="sm" onClick={() => onStatus('approved')}>
                <CheckCircle2 /> Mark Approved
              </Button>
              <Button variant="destructive" size="sm" onClick={() => onStatus('rejected')}>
                <XCircle /> Mark Rejected
              </Button>
            </div>
          </div>
        )}
        {targets.length > 0 && (
          <div className="grid gap-2">
            <p className="text-sm font-medium">File upload required fields detected</p>
            <div className="flex flex-wrap gap-2">
              <Select value={column} onValueChange={setColumn}>
                <SelectTrigger className="w-48" aria-label="Select column">
                  <SelectValue placeholder="Select column" />
                </SelectTrigger>
                <SelectContent>
                  {targets.map((t) => (
                    <SelectItem key={t} value={t}>
                      {t}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
              <Select value={bucket} onValueChange={setBucket}>
                <SelectTrigger className="w-48" aria-label="Select bucket">
                  <SelectValue placeholder="Select bucket" />
                </SelectTrigger>
                <SelectContent>
                  {(buckets.data ?? []).map((b) => (
                    <SelectItem key={b.name} value={b.name}>
                      {b.name}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
              <Input
                type="file"
                className="w-64"
                aria-label="File"
                onChange={(e) => setFile(e.target.files?.[0] ?? null)}
              />
            </div>
            <p className="text-xs text-muted-foreground">
              Known file types from bucket:{' '}
              {types.data && types.data.length ? types.data.join(', ') : 'No files yet'}
            </p>
            <Button
              size="sm"
              className="w-fit"
              disabled={running}
              onClick={() => void uploadAndLink()}
            >
              Upload and link file
            </Button>
          </div>
        )}
      </CardContent>
    </Card>
  );
}
