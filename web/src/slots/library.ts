// Parts of the bookshelf's dialogs that other areas supply: the product
// picker of the new-work dialog. An empty slot shows nothing. The page may
// leave them to be filled by an area's script that comes later (the
// bookshelf's first paint does not wait for it); a dialog that shows them
// waits for it with librarySlotsFilled().
import type { ComponentType } from 'react';

export interface ProductPickerProps {
  value?: number | null;
  onChange?(id: number | null): void;
  placeholder?: string;
  defaultNewName?: string;
}

export interface LibrarySlots {
  ProductPicker?: ComponentType<ProductPickerProps>;
}

export const librarySlots: LibrarySlots = {};

export function fillLibrarySlots(parts: LibrarySlots): void {
  Object.assign(librarySlots, parts);
}

let loader: (() => Promise<unknown>) | null = null;
let filling: Promise<void> | null = null;

/** The slots are filled once `load` (an area's script) has come; it is called when a dialog first needs them. */
export function fillLibrarySlotsLater(load: () => Promise<unknown>): void {
  loader = load;
  filling = null;
}

/** Resolves once the slots are filled as far as they will be; a load that fails leaves them empty. */
export function librarySlotsFilled(): Promise<void> {
  filling ??= loader
    ? loader().then(
        () => {},
        () => {},
      )
    : Promise.resolve();
  return filling;
}
