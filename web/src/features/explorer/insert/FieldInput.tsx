import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import { Switch } from '@/components/ui/switch';
import { Textarea } from '@/components/ui/textarea';
import { cn } from '@/lib/utils';
import { MANAGED_MARKER, type ColumnModel } from './columnModel';
import { placeholderValue, type UserOption } from './values';

function userLabel(user: UserOption): string {
  return user.email || user.display_name || user.username || user.id;
}

function structuredText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value === null || value === undefined) return '';
  return JSON.stringify(value, null, 2);
}

/** One column's field in the insert form. */
export function FieldInput({
  model,
  value,
  missing,
  invalid,
  users,
  usersLoading,
  onChange,
}: {
  model: ColumnModel;
  value: unknown;
  missing: boolean;
  invalid: boolean;
  users?: UserOption[];
  usersLoading: boolean;
  onChange: (value: unknown) => void;
}) {
  const id = `insert-field-${model.name}`;
  let input;
  if (model.managed && value === MANAGED_MARKER) {
    input = (
      <div className="flex items-center gap-2">
        <div className="flex-1 rounded-md border border-dashed bg-muted/50 px-3 py-2 text-sm text-muted-foreground">
          [ Handled by Database ]
        </div>
        <Button variant="outline" size="sm" onClick={() => onChange('')}>
          Override
        </Button>
      </div>
    );
  } else if (model.expectedType === 'boolean') {
    const on = value === true || value === 'true';
    input = (
      <div className="flex items-center gap-2">
        <Switch id={id} checked={on} onCheckedChange={(checked) => onChange(checked)} />
        <span className="text-sm">{on ? 'True' : 'False'}</span>
      </div>
    );
  } else if (model.expectedType === 'json' || model.expectedType === 'array') {
    input = (
      <Textarea
        id={id}
        className="font-mono text-xs"
        rows={3}
        value={structuredText(value)}
        onChange={(e) => {
          try {
            onChange(JSON.parse(e.target.value));
          } catch {
            onChange(e.target.value);
          }
        }}
      />
    );
  } else if (model.name.toLowerCase().includes('user_id') && users) {
    const empty = users.length === 0;
    input = (
      <Select value={typeof value === 'string' ? value : ''} onValueChange={onChange}>
        <SelectTrigger id={id} disabled={usersLoading || empty}>
          <SelectValue
            placeholder={usersLoading ? 'Loading users...' : empty ? 'No users' : 'Select user'}
          />
        </SelectTrigger>
        <SelectContent>
          {users.map((user) => (
            <SelectItem key={user.id} value={user.id}>
              {userLabel(user)}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    );
  } else {
    const placeholder = placeholderValue(model.name, model.type);
    input = (
      <Input
        id={id}
        type={model.expectedType === 'number' ? 'number' : 'text'}
        value={value === null || value === undefined ? '' : String(value)}
        placeholder={
          typeof placeholder === 'object' ? JSON.stringify(placeholder) : String(placeholder)
        }
        aria-invalid={invalid || undefined}
        onChange={(e) => onChange(e.target.value)}
      />
    );
  }
  return (
    <div className="grid gap-1.5">
      <div className="flex items-center gap-2">
        <Label
          htmlFor={id}
          className={cn(missing && 'text-amber-600', invalid && 'text-destructive')}
        >
          {model.name}
        </Label>
        <Badge variant="outline">{model.expectedType}</Badge>
        {missing && <Badge variant="warning">Required</Badge>}
      </div>
      {input}
      {invalid && <p className="text-xs text-destructive">Expected type: {model.expectedType}</p>}
    </div>
  );
}
