// Parts of the workspace that other areas supply (the AI assistant panel,
// the storyboard layouts, the product bar, the compliance badge). Each area
// registers its component from its own index; an empty slot shows nothing,
// and the controls that lead to it (the view switch to "分镜") stay hidden.
import type { ComponentType } from 'react';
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

/** True once both storyboard layouts are there. */
export const hasStoryboard = () => !!(workspaceSlots.StoryboardStudio && workspaceSlots.StoryboardList);
