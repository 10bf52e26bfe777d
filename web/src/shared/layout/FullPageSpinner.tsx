function Ring() {
  return (
    <>
      <div
        className="border-primary h-10 w-10 animate-spin rounded-full border-4 border-t-transparent"
        aria-hidden="true"
      />
      <span className="sr-only">Loading</span>
    </>
  );
}

/** A centred spinning ring over the whole window, shown while the session is loading. */
export function FullPageSpinner() {
  return (
    <div
      className="bg-background flex min-h-screen w-full items-center justify-center"
      role="status"
    >
      <Ring />
    </div>
  );
}

/** The same ring centred in a frame's page area while a page's code loads. */
export function PageSpinner() {
  return (
    <div className="flex min-h-48 w-full flex-1 items-center justify-center" role="status">
      <Ring />
    </div>
  );
}
