// Most changes to a dialog's or panel's state only set fields to what the
// writer typed or a call answered. They share one event, so that a reducer
// spells out only the changes that keep several fields in step.

/** Sets the given fields as they are. */
export interface SetFields<S> {
  type: 'set';
  fields: Partial<S>;
}

/** The reducer of a state whose every change is a plain setting. */
export function fieldsReducer<S>(s: S, e: SetFields<S>): S {
  return { ...s, ...e.fields };
}

/** A reducer that takes `set` besides its own events. */
export function withFields<S, E extends { type: string }>(reduce: (s: S, e: E) => S): (s: S, e: E | SetFields<S>) => S {
  return (s, e) => (isSet<S>(e) ? { ...s, ...e.fields } : reduce(s, e as E));
}

function isSet<S>(e: { type: string }): e is SetFields<S> {
  return e.type === 'set';
}
