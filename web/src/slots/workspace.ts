// Parts of the workspace that other areas supply (the AI assistant panel,
// the storyboard layouts, the product bar, the compliance badge). Each area
// registers its component from its own index; an empty slot shows nothing,
// and the controls that lead to it (the view switch to "分镜") stay hidden.
import { useSyncExternalStore, type ComponentType } from 'react';
import type { Project } from '../api/types';
import type { ChapterMeta } from '../store/chapter';
import { slotTable } from './table';

/** A range of the chapter text in UTF-16 units, as the text area reports it. */
export interface Selection {
  start: number;
  end: number;
}

/** What the workspace's editor lets a slot do with the open chapter. */
export interface EditorOps {
  onInsert(text: string): void;
  onReplace(text: string): Promise<void>;
  onReplaceSelection(text: string, range: Selection): void;
  onAdoptCandidate(chapterId: number, content: string): Promise<unknown>;
}

export interface AssistantPanelProps extends EditorOps {
  /** The editor's text and selection as they stand: read when an action starts, not at each keystroke. */
  editorText(): { content: string; selection: Selection };
  /** The selected text (empty while the writer types), for the panel's hint. */
  selectedText: string;
  projectId: number;
  chapterId: number | null;
}

export interface StoryboardViewProps {
  projectId: number;
  chapterId: number;
  artStyle: string;
}

export interface ProductBarProps {
  project: Project;
  /** At most this wide, in pixels. */
  maxWidth?: number;
}

export interface ComplianceBadgeProps {
  projectId: number;
  productId: number | null;
  /** Opens a chapter as the sidebar does, for jumps from a finding. */
  openChapter?: (c: ChapterMeta) => Promise<void>;
}

export interface WorkspaceSlots {
  AssistantPanel?: ComponentType<AssistantPanelProps>;
  StoryboardStudio?: ComponentType<StoryboardViewProps>;
  StoryboardList?: ComponentType<StoryboardViewProps>;
  ProductBindingBar?: ComponentType<ProductBarProps>;
  ComplianceBadge?: ComponentType<ComplianceBadgeProps>;
}

export const [workspaceSlots, fillWorkspaceSlots] = slotTable<WorkspaceSlots>();

// The page may leave the slots to the areas' scripts, loaded after the
// workspace's first frame: that frame then waits only for the workspace's own
// script, a third of theirs. Until they are in, the slots count as pending.
type Late = 'none' | 'pending' | 'in';
let late: Late = 'none';
let loader: (() => Promise<unknown>) | null = null;
let filling: Promise<void> | null = null;
const watchers = new Set<() => void>();

/** The slots are filled once `load` (the areas' scripts) has come; it is called when first needed. */
export function fillWorkspaceSlotsLater(load: () => Promise<unknown>): void {
  loader = load;
  filling = null;
  late = 'pending';
}

/** Loads the areas given to fillWorkspaceSlotsLater, once; resolves when they are in or failed (the slots then stay empty). */
export function workspaceSlotsFilled(): Promise<void> {
  filling ??= (loader ? loader() : Promise.resolve()).then(
    () => {},
    () => {},
  ).then(() => {
    late = 'in';
    for (const w of watchers) w();
  });
  return filling;
}

/** True while the areas that fill the slots are still to come. */
export const workspaceSlotsPending = () => late === 'pending';

const watch = (w: () => void) => {
  watchers.add(w);
  return () => void watchers.delete(w);
};

/** The slots, for a component that renders again once late areas have filled them. */
export function useWorkspaceSlots(): WorkspaceSlots {
  useSyncExternalStore(watch, () => late);
  return workspaceSlots;
}

/** True once both storyboard layouts are there. */
export const hasStoryboard = () => !!(workspaceSlots.StoryboardStudio && workspaceSlots.StoryboardList);
