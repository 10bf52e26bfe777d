import type { ConnectionChecks } from './useConnectionChecks';
import type { ConnectionForm, UpdateForm } from './form';

/** What every provider's credential section gets from the wizard. */
export interface SectionProps {
  form: ConnectionForm;
  update: UpdateForm;
  checks: ConnectionChecks;
}
