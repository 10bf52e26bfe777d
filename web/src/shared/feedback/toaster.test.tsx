import { afterEach, describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { Toaster, ToastAction } from './toaster';
import { dismissToast, toast } from '@/components/ui/use-toast';

afterEach(() => {
  act(() => dismissToast());
});

describe('Toaster', () => {
  it('shows only the newest toast', async () => {
    render(<Toaster />);
    act(() => {
      toast({ title: 'First' });
      toast({ title: 'Second' });
    });
    expect(await screen.findByText('Second')).toBeInTheDocument();
    expect(screen.queryByText('First')).toBeNull();
  });

  it.each([
    { name: 'a reference', description: 'Sync failed (Ref: ERR-a1b2c3d4)', report: true },
    { name: 'a connection issue', description: 'A connection issue stopped it', report: true },
    { name: 'a short reference', description: 'Sync failed (Ref: ERR-a1b2)', report: false },
    { name: 'plain text', description: 'Saved', report: false },
  ])('offers "Report" for $name', async ({ description, report }) => {
    render(<Toaster />);
    act(() => {
      toast({ variant: 'destructive', title: 'Something went wrong', description });
    });
    await screen.findByText(description);
    expect(screen.queryByRole('button', { name: 'Report' }) !== null).toBe(report);
  });

  it.each([
    {
      name: 'an error titled with a reference',
      show: () => toast.error('Setup failed (Ref: ERR-a1b2c3d4)'),
      report: true,
    },
    {
      name: 'an error whose description has a reference',
      show: () => toast.error('Setup failed', { description: 'Ref: ERR-a1b2c3d4' }),
      report: true,
    },
    {
      name: 'a title beside a plain description',
      show: () => toast.success('Saved (ERR-a1b2c3d4 is only a name)', { description: 'Done' }),
      report: false,
    },
    {
      name: 'a plain warning',
      show: () => toast.warning('Welcome email couldn’t be sent'),
      report: false,
    },
  ])('short forms: $name offers "Report": $report', async ({ show, report }) => {
    render(<Toaster />);
    act(() => {
      show();
    });
    await screen.findByRole('status');
    expect(screen.queryByRole('button', { name: 'Report' }) !== null).toBe(report);
  });

  it('keeps a toast’s own action instead of adding "Report"', async () => {
    render(<Toaster />);
    act(() => {
      toast({
        title: 'Error',
        description: 'Failed (Ref: ERR-a1b2c3d4)',
        action: <ToastAction altText="Retry">Retry</ToastAction>,
      });
    });
    expect(await screen.findByRole('button', { name: 'Retry' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Report' })).toBeNull();
  });

  it.each([
    {
      description: 'Scan failed (Ref: ERR-0000beef)',
      reference: 'ERR-0000beef',
      feature: '',
    },
    {
      description: "We couldn't reach the AI agent.",
      reference: 'NETWORK-ERROR',
      feature: 'Network/CORS',
    },
  ])(
    'opens the report dialog prefilled from "$description"',
    async ({ description, reference, feature }) => {
      render(<Toaster />);
      act(() => {
        toast({ variant: 'destructive', title: 'Something went wrong', description });
      });
      fireEvent.click(await screen.findByRole('button', { name: 'Report' }));
      const dialog = await screen.findByRole('dialog', { name: 'Report an Error' });
      const ref = within(dialog).getByLabelText(/Error Reference/);
      expect(ref).toHaveValue(reference);
      expect(ref).toHaveAttribute('readonly');
      expect(within(dialog).getByLabelText(/Feature \/ Action/)).toHaveValue(feature);
    },
  );
});
