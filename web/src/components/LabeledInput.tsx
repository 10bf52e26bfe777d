import type { ComponentProps, ReactNode } from 'react';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';

/** A text input under its label; the input takes every other prop. */
export function LabeledInput({
  id,
  label,
  ...input
}: ComponentProps<typeof Input> & { id: string; label: ReactNode }) {
  return (
    <div className="space-y-1.5">
      <Label htmlFor={id}>{label}</Label>
      <Input id={id} {...input} />
    </div>
  );
}
