/** A centred spinning ring over the whole window, shown while the session or page is loading. */
export function FullPageSpinner() {
  return (
    <div
      className="bg-background flex min-h-screen w-full items-center justify-center"
      role="status"
    >
      <div
        className="border-primary h-10 w-10 animate-spin rounded-full border-4 border-t-transparent"
        aria-hidden="true"
      />
      <span className="sr-only">Loading</span>
    </div>
  );
}
