// Parts of the story bible page that other areas supply: the art-style
// picker, the characters' reference images and voices. An empty slot shows
// nothing. Each area registers its parts from its own index.
import type { ComponentType } from 'react';
import type { Character } from '../api/types';
import { slotTable } from './table';

export interface VoiceOption {
  id: string;
  label: string;
  gender: string;
}

export interface ArtStylePickerProps {
  projectId: number;
  artStyle: string;
  /** After the style was stored (the trimmed text). */
  onSaved?(artStyle: string): void;
}

export interface CharacterAssetProps {
  character: Character;
  projectId: number;
  voices: readonly VoiceOption[];
  /** The page's reload after a stored change. */
  reload(): void;
}

export interface EditorVoiceProps {
  characterId: number | null;
  voiceId: string;
  voiceStyle: string;
  voices: readonly VoiceOption[];
  onVoiceId(v: string): void;
  onVoiceStyle(v: string): void;
}

export interface RefImageBatchProps {
  projectId: number;
  characters: readonly Character[];
  reload(): void;
}

export interface StoryBibleSlots {
  ArtStylePicker?: ComponentType<ArtStylePickerProps>;
  RefImageBox?: ComponentType<CharacterAssetProps>;
  VoiceBox?: ComponentType<CharacterAssetProps>;
  EditorVoice?: ComponentType<EditorVoiceProps>;
  RefImageBatch?: ComponentType<RefImageBatchProps>;
}

export const [storyBibleSlots, fillStoryBibleSlots] = slotTable<StoryBibleSlots>();

/** The voice catalogue is only wanted by the voice areas. */
export const wantsVoices = () => !!(storyBibleSlots.VoiceBox || storyBibleSlots.EditorVoice);
