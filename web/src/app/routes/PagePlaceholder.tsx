/** Stands in for a page whose screen is not built yet, so every route already leads somewhere. */
export function PagePlaceholder({ name }: { name: string }) {
  return (
    <div className="flex w-full justify-center p-6 sm:p-10">
      <section
        aria-label={name}
        className="bg-card text-card-foreground w-full max-w-xl rounded-lg border p-8 shadow-sm"
      >
        <h1 className="text-2xl font-semibold tracking-tight">{name}</h1>
        <p className="text-muted-foreground mt-2 text-sm">This page is on its way.</p>
      </section>
    </div>
  );
}
