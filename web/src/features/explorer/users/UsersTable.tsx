import type { ReactNode } from 'react';
import { Eye } from 'lucide-react';
import { Button } from '@/components/ui/button';
import {
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
} from '@/components/ui/table';

/** One row of the users table: what both the standard and the Firebase variant show. */
export interface UserRow {
  key: string;
  email: ReactNode;
  status: ReactNode;
}

/** "Email", "Status" and an eye button that opens the user's details. */
export function UsersTable({
  rows,
  onDetails,
}: {
  rows: readonly UserRow[];
  onDetails: (key: string) => void;
}) {
  return (
    <Table aria-label="Users">
      <TableHeader>
        <TableRow>
          <TableHead>Email</TableHead>
          <TableHead>Status</TableHead>
          <TableHead className="w-20 text-right">Details</TableHead>
        </TableRow>
      </TableHeader>
      <TableBody>
        {rows.map((row) => (
          <TableRow key={row.key}>
            <TableCell className="max-w-0 truncate">{row.email}</TableCell>
            <TableCell>{row.status}</TableCell>
            <TableCell className="text-right">
              <Button
                variant="ghost"
                size="icon"
                aria-label="Details"
                title="Details"
                onClick={() => onDetails(row.key)}
              >
                <Eye />
              </Button>
            </TableCell>
          </TableRow>
        ))}
      </TableBody>
    </Table>
  );
}
