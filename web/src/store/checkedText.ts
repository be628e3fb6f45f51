// Saves of the texts that the compliance and fact checks read (chapter texts,
// shot texts) and loads of a chapter's shots, for the views that show those
// checks' results: they re-check or mark their results as outdated.
type Listener = () => void;

const listeners = new Set<Listener>();

export function checkedTextChanged(): void {
  for (const l of listeners) l();
}

/** Calls `l` after each change; returns the way to stop. */
export function onCheckedTextChanged(l: Listener): () => void {
  listeners.add(l);
  return () => listeners.delete(l);
}
