import { afterEach, describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../test/fakeTransport';

async function freshStores(stored: Record<string, string>, broken = false) {
  const storage = memoryStorage(stored, broken);
  vi.stubGlobal('localStorage', storage);
  vi.resetModules();
  const view = await import('./view');
  const prefs = await import('./preferences');
  return { storage, view: view.useViewStore, prefs: prefs.usePreferencesStore };
}

afterEach(() => vi.unstubAllGlobals());

describe('local-storage preferences', () => {
  it.each([
    ['nothing stored', {}, { theme: 'light', closeBehavior: 'ask', autoRevise: true, autoSetCurrentImage: true }],
    [
      'stored values',
      { 'scrivane.theme': 'system', 'scrivane.closeBehavior': 'exit', 'scrivane.autoRevise': '0', 'scrivane.autoSetCurrentImage': '0' },
      { theme: 'system', closeBehavior: 'exit', autoRevise: false, autoSetCurrentImage: false },
    ],
    [
      'unknown values',
      { 'scrivane.theme': 'blue', 'scrivane.closeBehavior': 'hide', 'scrivane.autoRevise': 'false', 'scrivane.autoSetCurrentImage': '' },
      { theme: 'light', closeBehavior: 'ask', autoRevise: true, autoSetCurrentImage: true },
    ],
  ])('%s', async (_, stored, expected) => {
    const { view, prefs } = await freshStores(stored);
    const p = prefs.getState();
    expect({ theme: view.getState().theme, closeBehavior: p.closeBehavior, autoRevise: p.autoRevise, autoSetCurrentImage: p.autoSetCurrentImage }).toEqual(expected);
  });

  it('setters write the preference back', async () => {
    const { storage, view, prefs } = await freshStores({});
    view.getState().setTheme('dark');
    prefs.getState().setCloseBehavior('minimize');
    prefs.getState().setAutoRevise(false);
    prefs.getState().setAutoSetCurrentImage(true);
    expect([
      storage.getItem('scrivane.theme'),
      storage.getItem('scrivane.closeBehavior'),
      storage.getItem('scrivane.autoRevise'),
      storage.getItem('scrivane.autoSetCurrentImage'),
    ]).toEqual(['dark', 'minimize', '0', '1']);
  });

  it('the theme toggle walks light → system → dark → light and stores each step', async () => {
    const { storage, view } = await freshStores({});
    const seen: string[] = [];
    for (let i = 0; i < 3; i++) {
      view.getState().toggleTheme();
      seen.push(`${view.getState().theme}/${storage.getItem('scrivane.theme')}`);
    }
    expect(seen).toEqual(['system/system', 'dark/dark', 'light/light']);
  });

  it('broken storage gives defaults and drops writes', async () => {
    const { view, prefs } = await freshStores({}, true);
    expect(view.getState().theme).toBe('light');
    prefs.getState().setCloseBehavior('exit');
    expect(prefs.getState().closeBehavior).toBe('exit');
  });
});
