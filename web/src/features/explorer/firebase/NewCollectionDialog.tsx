import {
  ArrowLeft,
  Boxes,
  Calendar,
  CreditCard,
  FileText,
  ListTodo,
  MessageSquare,
  Package,
  Plus,
  Settings,
  ShoppingBag,
  Star,
  Tag,
  Trash2,
  User,
  type LucideIcon,
} from 'lucide-react';
import { Button } from '@/components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import {
  COLLECTION_TEMPLATES,
  FIELD_TYPES,
  blankDraft,
  draftFromTemplate,
  type CollectionField,
  type CollectionTemplate,
  type FieldType,
} from './collectionTemplates';

// Drawn icons rather than emoji: the shell's web view may have no emoji font.
const TEMPLATE_ICONS: Readonly<Record<string, LucideIcon>> = {
  users: User,
  products: ShoppingBag,
  orders: Package,
  posts: FileText,
  comments: MessageSquare,
  categories: Tag,
  inventory: Boxes,
  transactions: CreditCard,
  tasks: ListTodo,
  reviews: Star,
  settings: Settings,
  events: Calendar,
};

export interface CollectionDraft {
  name: string;
  fields: CollectionField[];
}

function TemplateStep({
  onTemplate,
  onBlank,
}: {
  onTemplate: (template: CollectionTemplate) => void;
  onBlank: () => void;
}) {
  return (
    <>
      <DialogHeader>
        <DialogTitle>Choose Collection Template</DialogTitle>
        <DialogDescription>
          Select a template to quickly create a collection with predefined fields
        </DialogDescription>
      </DialogHeader>
      <div className="grid max-h-[55vh] gap-3 overflow-auto pr-1 sm:grid-cols-2 lg:grid-cols-3">
        {COLLECTION_TEMPLATES.map((t) => {
          const Icon = TEMPLATE_ICONS[t.id] ?? FileText;
          return (
            <button
              key={t.id}
              type="button"
              className="grid gap-1 rounded-lg border p-3 text-left transition-colors hover:border-orange-400 hover:bg-orange-50 focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none dark:hover:bg-orange-950/40"
              onClick={() => onTemplate(t)}
            >
              <span className="flex items-center gap-2 font-medium">
                <Icon className="size-4 text-orange-500" aria-hidden />
                {t.name}
              </span>
              <span className="text-xs text-muted-foreground">{t.description}</span>
              <span className="text-xs text-muted-foreground">{t.fields.length} fields</span>
            </button>
          );
        })}
      </div>
      <div className="flex flex-wrap items-center gap-2 border-t pt-3 text-sm">
        <span className="text-muted-foreground">Or create a blank collection:</span>
        <Button variant="outline" size="sm" onClick={onBlank}>
          Create Blank Collection
        </Button>
      </div>
    </>
  );
}

function FieldRow({
  field,
  index,
  onChange,
  onRemove,
}: {
  field: CollectionField;
  index: number;
  onChange: (field: CollectionField) => void;
  onRemove: () => void;
}) {
  return (
    <div className="flex items-center gap-2">
      <Input
        aria-label={`Field ${index + 1} name`}
        placeholder="Field name"
        value={field.name}
        onChange={(e) => onChange({ ...field, name: e.target.value })}
      />
      <Select
        value={field.type}
        onValueChange={(type) => onChange({ ...field, type: type as FieldType })}
      >
        <SelectTrigger className="w-40" aria-label={`Field ${index + 1} type`}>
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          {FIELD_TYPES.map((t) => (
            <SelectItem key={t.value} value={t.value}>
              {t.label}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      <Button
        variant="ghost"
        size="icon"
        aria-label={`Remove field ${index + 1}`}
        onClick={onRemove}
      >
        <Trash2 />
      </Button>
    </div>
  );
}

function CustomizeStep({
  draft,
  creating,
  onDraft,
  onBack,
  onCancel,
  onCreate,
}: {
  draft: CollectionDraft;
  creating: boolean;
  onDraft: (draft: CollectionDraft) => void;
  onBack: () => void;
  onCancel: () => void;
  onCreate: () => void;
}) {
  const setField = (index: number, field: CollectionField) =>
    onDraft({ ...draft, fields: draft.fields.map((f, i) => (i === index ? field : f)) });
  return (
    <form
      className="grid gap-4"
      onSubmit={(e) => {
        e.preventDefault();
        if (!creating) onCreate();
      }}
    >
      <DialogHeader>
        <DialogTitle>Customize Collection</DialogTitle>
        <DialogDescription>
          Customize the collection name and fields before creation
        </DialogDescription>
      </DialogHeader>
      <div className="grid gap-1.5">
        <Label htmlFor="new-collection-name">Collection Name *</Label>
        <Input
          id="new-collection-name"
          placeholder="e.g., users, products, orders"
          value={draft.name}
          onChange={(e) => onDraft({ ...draft, name: e.target.value })}
        />
        <p className="text-xs text-muted-foreground">
          Collection names must contain only letters, numbers, underscores, and hyphens
        </p>
      </div>
      <div className="grid gap-2">
        <div className="flex items-center justify-between">
          <Label>Fields</Label>
          <Button
            type="button"
            variant="outline"
            size="sm"
            onClick={() =>
              onDraft({ ...draft, fields: [...draft.fields, { name: '', type: 'string' }] })
            }
          >
            <Plus /> Add Field
          </Button>
        </div>
        <div className="grid max-h-[40vh] gap-2 overflow-auto pr-1">
          {draft.fields.length === 0 ? (
            <p className="rounded-md border border-dashed p-4 text-center text-sm text-muted-foreground">
              No fields defined yet
            </p>
          ) : (
            draft.fields.map((field, i) => (
              <FieldRow
                key={i}
                field={field}
                index={i}
                onChange={(f) => setField(i, f)}
                onRemove={() =>
                  onDraft({ ...draft, fields: draft.fields.filter((_, j) => j !== i) })
                }
              />
            ))
          )}
        </div>
        <p className="text-xs text-muted-foreground">
          You can add or remove fields as needed. Blank field names will be ignored.
        </p>
      </div>
      <DialogFooter className="sm:justify-between">
        <Button type="button" variant="ghost" disabled={creating} onClick={onBack}>
          <ArrowLeft /> Back
        </Button>
        <div className="flex gap-2">
          <Button type="button" variant="outline" disabled={creating} onClick={onCancel}>
            Cancel
          </Button>
          <Button type="submit" disabled={creating}>
            {creating ? 'Creating...' : 'Create Collection'}
          </Button>
        </div>
      </DialogFooter>
    </form>
  );
}

/**
 * The two steps of a new collection: pick a template (or blank), then edit its name and fields.
 * The parent owns the draft so a failed creation keeps what was typed.
 */
export function NewCollectionDialog({
  open,
  step,
  draft,
  creating,
  onOpenChange,
  onStep,
  onDraft,
  onCreate,
}: {
  open: boolean;
  step: 'templates' | 'customize';
  draft: CollectionDraft;
  creating: boolean;
  onOpenChange: (open: boolean) => void;
  onStep: (step: 'templates' | 'customize') => void;
  onDraft: (draft: CollectionDraft) => void;
  onCreate: () => void;
}) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-3xl">
        {step === 'templates' ? (
          <TemplateStep
            onTemplate={(t) => {
              onDraft(draftFromTemplate(t));
              onStep('customize');
            }}
            onBlank={() => {
              onDraft(blankDraft());
              onStep('customize');
            }}
          />
        ) : (
          <CustomizeStep
            draft={draft}
            creating={creating}
            onDraft={onDraft}
            onBack={() => onStep('templates')}
            onCancel={() => onOpenChange(false)}
            onCreate={onCreate}
          />
        )}
      </DialogContent>
    </Dialog>
  );
}
