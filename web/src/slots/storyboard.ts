// Parts of the storyboard views that other areas supply: from the films area
// the art-style picker, the film's fit-mode and subtitle controls, the cover
// and publish-pack dialogs and the film variants dialog; from the product area the product
// script, the material library and the fill's result. An empty slot shows
// nothing, and the control that opens it stays hidden.
import type { ComponentType } from 'react';
import type { MaterialFillResult, StoryboardShot } from '../api/types';
import type { ArtStylePickerProps } from './storyBible';
import { slotTable } from './table';

export interface SubtitleControlProps {
  projectId: number;
}

export interface CoverDialogProps {
  projectId: number;
  chapterId: number;
  open: boolean;
  onClose(): void;
}

export interface PublishPackDialogProps {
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

/** The storyboard's replace question, which the product script asks too. */
export interface ReplaceQuestion {
  chapterId: number;
  fallbackCount: number;
  title: string;
  okText: string;
  tail?: string;
  onOk: () => unknown;
}

export interface ProductScriptProps {
  projectId: number;
  chapterId: number;
  open: boolean;
  onClose(): void;
  /** After shots were written. */
  onGenerated(): void;
  confirmReplace(question: ReplaceQuestion): Promise<void>;
}

export interface MaterialLibraryProps {
  open: boolean;
  onClose(): void;
}

export interface MaterialFillResultProps {
  result: MaterialFillResult;
  projectId: number;
  chapterId: number;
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

/** The studio editor's shot and the fields it shows, for the compliance jumps to a field it lacks. */
export interface EditorRequestsProps {
  shotId: number;
  /** The fields whose inputs answer locate and fill requests themselves. */
  fields: readonly string[];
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
  EditorRequests?: ComponentType<EditorRequestsProps>;
  ArtStylePicker?: ComponentType<ArtStylePickerProps>;
  FitModeControl?: ComponentType;
  SubtitleControl?: ComponentType<SubtitleControlProps>;
  CoverDialog?: ComponentType<CoverDialogProps>;
  PublishPackDialog?: ComponentType<PublishPackDialogProps>;
  VariantsDialog?: ComponentType<VariantsDialogProps>;
  ProductScriptDialog?: ComponentType<ProductScriptProps>;
  MaterialLibrary?: ComponentType<MaterialLibraryProps>;
  MaterialFillResultBox?: ComponentType<MaterialFillResultProps>;
}

export const [storyboardSlots, fillStoryboardSlots] = slotTable<StoryboardSlots>();
