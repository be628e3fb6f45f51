// Parts of the storyboard views that the films area supplies: the art-style
// picker, the film's fit-mode and subtitle controls, the cover dialog and the
// film variants dialog. An empty slot shows nothing, and the control that
// opens it stays hidden.
import type { ComponentType } from 'react';
import type { StoryboardShot } from '../api/types';
import type { ArtStylePickerProps } from './storyBible';

export interface SubtitleControlProps {
  projectId: number;
}

export interface CoverDialogProps {
  projectId: number;
  chapterId: number;
  open: boolean;
  onClose(): void;
}

export interface VariantsDialogProps {
  projectId: number;
  chapterId: number;
  /** The chapter's shots in order. */
  shots: readonly StoryboardShot[];
  open: boolean;
  onClose(): void;
}

export interface ShotNumberProps {
  shotId: number;
  shotNo: number | string;
}

/** A view's shots, for the compliance jumps that select or fill a hit in them. */
export interface ShotRequestsProps {
  shots: readonly ({ id: number } & Record<string, unknown>)[];
  loaded: boolean;
  /** The scrolling list whose rows and inputs carry the shot ids. */
  list: HTMLElement | null;
  patch(shotId: number, fields: Record<string, string>): void;
}

/** A shot's spoken or action text with its compliance marks; `rest` goes to the text area. */
export interface HighlightedFieldProps {
  shotId: number;
  field: 'narration' | 'dialogue' | 'action';
  initialText: string;
  /** Receives the text when the field loses focus. */
  onCommit(text: string): void;
  /** Marks are shown (product works; the action only on text-card shots). */
  enabled: boolean;
  projectId: number | null;
  productId: number | null;
  showSwitch?: boolean;
  autoSize?: { minRows: number; maxRows: number };
  placeholder?: string;
  'aria-label'?: string;
}

export interface StoryboardSlots {
  HighlightedField?: ComponentType<HighlightedFieldProps>;
  /** "镜 N" with its compliance marks. */
  ShotNumber?: ComponentType<ShotNumberProps>;
  ShotRequests?: ComponentType<ShotRequestsProps>;
  ArtStylePicker?: ComponentType<ArtStylePickerProps>;
  FitModeControl?: ComponentType;
  SubtitleControl?: ComponentType<SubtitleControlProps>;
  CoverDialog?: ComponentType<CoverDialogProps>;
  VariantsDialog?: ComponentType<VariantsDialogProps>;
}

export const storyboardSlots: StoryboardSlots = {};

export function fillStoryboardSlots(parts: StoryboardSlots): void {
  Object.assign(storyboardSlots, parts);
}
