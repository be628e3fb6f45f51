// Parts of the bookshelf's dialogs that other areas supply: the product
// picker of the new-work dialog. An empty slot shows nothing.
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
