// The one shape of every area's slots: a table that starts empty and that
// the areas supplying its parts fill when their script is loaded, before the
// first render that shows them.

/** An empty slot table and the function that fills it. */
export function slotTable<T extends object>(): readonly [T, (parts: T) => void] {
  const slots = {} as T;
  return [slots, (parts: T) => void Object.assign(slots, parts)];
}
