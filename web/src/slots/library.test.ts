import { describe, expect, it, vi } from 'vitest';
import { fillLibrarySlots, fillLibrarySlotsLater, librarySlots, librarySlotsFilled } from './library';

describe('library slots filled by a later script', () => {
  it('load the script once, when first needed, and resolve also when it fails', async () => {
    await expect(librarySlotsFilled()).resolves.toBeUndefined();
    const Picker = () => null;
    const load = vi.fn(async () => fillLibrarySlots({ ProductPicker: Picker }));
    fillLibrarySlotsLater(load);
    expect(load).not.toHaveBeenCalled();
    await Promise.all([librarySlotsFilled(), librarySlotsFilled()]);
    expect(load).toHaveBeenCalledTimes(1);
    expect(librarySlots.ProductPicker).toBe(Picker);

    fillLibrarySlotsLater(() => Promise.reject(new Error('no script')));
    await expect(librarySlotsFilled()).resolves.toBeUndefined();
  });
});
