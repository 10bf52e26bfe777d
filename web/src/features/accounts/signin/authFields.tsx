import { Link } from 'react-router-dom';
import { LabeledInput } from '@/components/LabeledInput';

/** The e-mail address field of the sign-in and password-reset forms. */
export function WorkEmailField({
  id,
  value,
  onChange,
  required,
}: {
  id: string;
  value: string;
  onChange: (email: string) => void;
  required?: boolean;
}) {
  return (
    <LabeledInput
      id={id}
      label="Work Email"
      type="email"
      autoComplete="email"
      placeholder="you@company.com"
      required={required}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

export function BackToSignIn() {
  return (
    <p className="mt-6 text-center text-sm">
      <Link to="/login" className="font-medium text-primary hover:underline">
        Back to sign in
      </Link>
    </p>
  );
}
