import { describe, expect, it, vi } from 'vitest';
import { fillWorkspaceSlots, fillWorkspaceSlotsLater, workspaceSlots, workspaceSlotsFilled, workspaceSlotsPending } from './workspace';

describe('workspace slots filled by the areas after the first frame', () => {
  it('are pending until the areas have come, loaded once when first needed; a failed load ends the wait', async () => {
    expect(workspaceSlotsPending()).toBe(false);
    const Panel = () => null;
    let arrive!: () => void;
    const load = vi.fn(() => new Promise<void>((r) => (arrive = r)).then(() => fillWorkspaceSlots({ AssistantPanel: Panel })));
    fillWorkspaceSlotsLater(load);
    expect(workspaceSlotsPending()).toBe(true);
    expect(load).not.toHaveBeenCalled();
    const both = Promise.all([workspaceSlotsFilled(), workspaceSlotsFilled()]);
    expect(load).toHaveBeenCalledTimes(1);
    expect(workspaceSlotsPending()).toBe(true);
    arrive();
    await both;
    expect(workspaceSlotsPending()).toBe(false);
    expect(workspaceSlots.AssistantPanel).toBe(Panel);

    fillWorkspaceSlotsLater(() => Promise.reject(new Error('no script')));
    expect(workspaceSlotsPending()).toBe(true);
    await expect(workspaceSlotsFilled()).resolves.toBeUndefined();
    expect(workspaceSlotsPending()).toBe(false);
  });
});
