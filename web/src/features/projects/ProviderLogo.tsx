import { cn } from '@/lib/utils';
import { providerKind } from './providerKinds';

interface ProviderLogoProps {
  provider: string | null | undefined;
  size?: number;
  className?: string;
  /** Beside a name that already says what it is: hidden from assistive technology. */
  decorative?: boolean;
}

/** The kind's logo as a square, or a letter square for a kind without one. */
export function ProviderLogo({ provider, size = 20, className, decorative }: ProviderLogoProps) {
  const kind = providerKind(provider);
  if (!kind.logo) {
    return (
      <span
        role={decorative ? undefined : 'img'}
        aria-label={decorative ? undefined : kind.label}
        aria-hidden={decorative || undefined}
        className={cn(
          'inline-flex shrink-0 items-center justify-center rounded bg-muted font-semibold text-muted-foreground',
          className,
        )}
        style={{ width: size, height: size, fontSize: Math.max(8, Math.round(size * 0.55)) }}
      >
        {kind.label.charAt(0).toUpperCase()}
      </span>
    );
  }
  return (
    <img
      src={kind.logo}
      alt={decorative ? '' : kind.label}
      width={size}
      height={size}
      className={cn('shrink-0 rounded object-contain', className)}
      style={{ width: size, height: size }}
    />
  );
}
