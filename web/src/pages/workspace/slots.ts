// Parts of the workspace that other areas supply (the AI assistant panel,
// the storyboard layouts, the product bar, the compliance badge). Each area
// puts its component here; an empty slot shows nothing, and the controls that
// lead to it (the view switch to "分镜") stay hidden.
import type { ComponentType } from 'react';
import type { Project } from '../../api/types';
import type { EditorOps, Selection } from './editorModel';
import { AiAssistantPanel } from './ai/AiAssistantPanel';

export interface AssistantPanelProps extends EditorOps {
  content: string;
  selectedText: string;
  selection: Selection;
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
}

export const workspaceSlots: {
  AssistantPanel?: ComponentType<AssistantPanelProps>;
  StoryboardStudio?: ComponentType<StoryboardViewProps>;
  StoryboardList?: ComponentType<StoryboardViewProps>;
  ProductBindingBar?: ComponentType<ProductBarProps>;
  ComplianceBadge?: ComponentType<ComplianceBadgeProps>;
} = { AssistantPanel: AiAssistantPanel };

/** True once both storyboard layouts are there. */
export const hasStoryboard = () => !!(workspaceSlots.StoryboardStudio && workspaceSlots.StoryboardList);
