import { create } from 'zustand';
import { keeper, loadedInWorkspace, readChoice, readSession, writeSession, writeValue } from '../lib/storage';

export type ThemePreference = 'light' | 'dark' | 'system';
export const THEME_KEY = 'scrivane.theme';
const THEMES = ['light', 'dark', 'system'] as const;

/**
 * The toggle's order, chosen so that each state's tooltip names the state a
 * click selects: light → system → dark → light.
 */
export function nextTheme(t: ThemePreference): ThemePreference {
  return t === 'light' ? 'system' : t === 'system' ? 'dark' : 'light';
}

export function readThemePreference(): ThemePreference {
  return readChoice(THEME_KEY, THEMES, 'light');
}

export type EditorView = string;
export type StoryboardLayout = string;

// The view and layout come back after a reload of the page, with the chapter.
const EDITOR_VIEW_KEY = 'scrivane.editorView';
const LAYOUT_KEY = 'scrivane.storyboardLayout';

interface ViewState {
  theme: ThemePreference;
  sidebarCollapsed: boolean;
  editorView: EditorView;
  storyboardLayout: StoryboardLayout;
  storyboardShotId: number | null;
  toggleTheme(): void;
  setTheme(t: ThemePreference): void;
  toggleSidebar(): void;
  setEditorView(v: EditorView): void;
  setStoryboardLayout(l: StoryboardLayout): void;
  setStoryboardShotId(id: number | null): void;
}

export const useViewStore = create<ViewState>()((set, get) => {
  const keep = keeper<ViewState>(set);
  return {
    theme: readThemePreference(),
    sidebarCollapsed: false,
    editorView: (loadedInWorkspace && readSession(EDITOR_VIEW_KEY)) || 'content',
    storyboardLayout: (loadedInWorkspace && readSession(LAYOUT_KEY)) || 'studio',
    storyboardShotId: null,
    toggleTheme: () => get().setTheme(nextTheme(get().theme)),
    setTheme: keep('theme', (v) => writeValue(THEME_KEY, v)),
    toggleSidebar: () => set((s) => ({ sidebarCollapsed: !s.sidebarCollapsed })),
    setEditorView: keep('editorView', (v) => writeSession(EDITOR_VIEW_KEY, v)),
    setStoryboardLayout: keep('storyboardLayout', (v) => writeSession(LAYOUT_KEY, v)),
    setStoryboardShotId: (storyboardShotId) => set({ storyboardShotId }),
  };
});
