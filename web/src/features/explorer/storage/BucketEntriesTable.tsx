import { Eye, Folder } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Spinner } from '@/components/ui/spinner';
import {
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
} from '@/components/ui/table';
import { shortDateTime } from '@/lib/short-date';
import { FileKindIcon } from './FileKindIcon';
import { extensionLabel, fileKind, isFolder, sizeText, type StorageEntry } from './storageRules';

const DASH = '—';

/** One folder's entries, folders first; a folder opens on click, a file has "View file". */
export function BucketEntriesTable({
  entries,
  opening,
  onOpenFolder,
  onViewFile,
}: {
  entries: readonly StorageEntry[];
  /** The name of the file whose address is being fetched. */
  opening: string | null;
  onOpenFolder: (name: string) => void;
  onViewFile: (name: string) => void;
}) {
  return (
    <Table aria-label="Files">
      <TableHeader>
        <TableRow>
          <TableHead>Name</TableHead>
          <TableHead>Type</TableHead>
          <TableHead>Size</TableHead>
          <TableHead>Last Modified</TableHead>
          <TableHead className="text-right">Actions</TableHead>
        </TableRow>
      </TableHeader>
      <TableBody>
        {entries.map((entry) =>
          isFolder(entry) ? (
            <TableRow
              key={`folder:${entry.name}`}
              className="cursor-pointer"
              onClick={() => onOpenFolder(entry.name)}
            >
              <TableCell>
                <button type="button" className="flex items-center gap-2 font-medium">
                  <Folder className="size-4 shrink-0 text-primary" aria-hidden />
                  {entry.name}
                </button>
              </TableCell>
              <TableCell>Folder</TableCell>
              <TableCell>{DASH}</TableCell>
              <TableCell>{DASH}</TableCell>
              <TableCell />
            </TableRow>
          ) : (
            <TableRow key={`file:${entry.id}`}>
              <TableCell>
                <span className="flex items-center gap-2">
                  <FileKindIcon kind={fileKind(entry.name)} />
                  <span className="truncate">{entry.name}</span>
                </span>
              </TableCell>
              <TableCell>{extensionLabel(entry.name)}</TableCell>
              <TableCell>{sizeText(entry.size)}</TableCell>
              <TableCell className="whitespace-nowrap">
                {shortDateTime(entry.updated_at) ?? DASH}
              </TableCell>
              <TableCell className="text-right">
                <Button
                  variant="ghost"
                  size="icon"
                  aria-label="View file"
                  title="View file"
                  disabled={opening === entry.name}
                  onClick={() => onViewFile(entry.name)}
                >
                  {opening === entry.name ? <Spinner /> : <Eye />}
                </Button>
              </TableCell>
            </TableRow>
          ),
        )}
      </TableBody>
    </Table>
  );
}
