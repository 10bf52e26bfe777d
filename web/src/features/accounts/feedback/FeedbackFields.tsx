import { Frown, Lightbulb, Smile, type LucideIcon } from 'lucide-react';
import { Label } from '@/components/ui/label';
import { Textarea } from '@/components/ui/textarea';
import type { ContactAnswer, FeedbackType } from '../data/feedback';
import { FEEDBACK_KINDS, type FeedbackKind } from './feedbackText';

const ICONS: Record<FeedbackType, LucideIcon> = {
  compliment: Smile,
  problem: Frown,
  suggestion: Lightbulb,
};

/** The three kinds of feedback as large buttons. */
export function FeedbackTypeButtons({ onChoose }: { onChoose: (type: FeedbackType) => void }) {
  return (
    <div className="grid gap-2">
      {FEEDBACK_KINDS.map((kind) => {
        const Icon = ICONS[kind.type];
        return (
          <button
            key={kind.type}
            type="button"
            onClick={() => onChoose(kind.type)}
            className="flex items-center gap-3 rounded-lg border bg-card px-4 py-3 text-left text-sm font-medium transition-colors outline-none hover:border-primary/40 hover:bg-primary/5 focus-visible:ring-2 focus-visible:ring-ring"
          >
            <span className="flex size-8 items-center justify-center rounded-full bg-primary/10 text-primary">
              <Icon className="size-4" aria-hidden="true" />
            </span>
            {kind.title}
          </button>
        );
      })}
    </div>
  );
}

function Required() {
  return (
    <span className="text-destructive" aria-hidden="true">
      *
    </span>
  );
}

/** The text of the feedback, labelled by its kind. */
export function FeedbackText({
  kind,
  value,
  onChange,
  id,
}: {
  kind: FeedbackKind;
  value: string;
  onChange: (value: string) => void;
  id: string;
}) {
  return (
    <div className="space-y-1.5">
      <Label htmlFor={id} className="block">
        {kind.label}
        <Required />
      </Label>
      <Textarea
        id={id}
        rows={5}
        aria-required="true"
        placeholder={kind.placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}

/** "May we contact you …" with its two answers. */
export function ContactQuestion({
  value,
  onChange,
  name,
}: {
  value: ContactAnswer;
  onChange: (value: ContactAnswer) => void;
  name: string;
}) {
  const options: { value: ContactAnswer; label: string }[] = [
    { value: 'yes', label: 'Yes, you may contact me' },
    { value: 'no', label: "No, don't contact me" },
  ];
  return (
    <fieldset className="space-y-2">
      <legend className="mb-2 text-sm font-medium">
        May we contact you about your feedback? <Required />
      </legend>
      {options.map((option) => (
        <label key={option.value} className="flex cursor-pointer items-center gap-2 text-sm">
          <input
            type="radio"
            name={name}
            value={option.value}
            checked={value === option.value}
            onChange={() => onChange(option.value)}
            className="size-4 accent-primary"
          />
          {option.label}
        </label>
      ))}
    </fieldset>
  );
}
