import {
  Calendar,
  Clock,
  FileText,
  Globe,
  KeyRound,
  Mail,
  ShieldCheck,
  User,
  type LucideIcon,
} from 'lucide-react';
import { fieldIcon, type FieldIcon as IconName } from './profileRules';

const ICONS: Record<IconName, LucideIcon> = {
  mail: Mail,
  person: User,
  globe: Globe,
  shield: ShieldCheck,
  calendar: Calendar,
  key: KeyRound,
  document: FileText,
  clock: Clock,
};

/** The icon of a profile field, chosen by its name. */
export function FieldIcon({ name, className }: { name: string; className?: string }) {
  const icon = fieldIcon(name);
  const Icon = ICONS[icon];
  return <Icon className={className} aria-hidden data-icon={icon} />;
}
