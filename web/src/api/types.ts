// Records as the back end answers them (snake_case fields).

export type ContentTypeId = 'novel' | 'science_video' | 'product' | 'course' | 'kids' | 'free';

export interface Project {
  id: number;
  title: string;
  genre: string;
  summary: string;
  status: string;
  word_goal: number | null;
  content_type: string;
  cover_path: string | null;
  bgm_path: string | null;
  bgm_volume: number;
  product_id: number | null;
  art_style?: string;
  style_prompt?: string;
  style_sample?: string;
  created_at?: string;
  updated_at: string;
  deleted_at?: string | null;
  /** In lists only. */
  word_count?: number;
  chapter_count?: number;
}

/** What the create and edit dialog sends as `input`. */
export interface ProjectInput {
  title: string;
  genre?: string;
  summary?: string;
  status?: string;
  word_goal?: number | null;
  content_type?: string;
  cover_path?: string;
  art_style?: string;
  style_prompt?: string;
  style_sample?: string;
}

export interface Chapter {
  id: number;
  project_id: number;
  title: string;
  volume: string;
  content: string;
  outline: string;
  order_index: number;
  word_count: number;
  summary?: string;
  updated_at?: string;
}

export interface ChapterInput {
  project_id: number;
  title: string;
  volume?: string;
  content?: string;
  outline?: string;
  order_index?: number;
}

export interface ApiProvider {
  id: number;
  name: string;
  endpoint: string;
  model: string;
  kind: string;
  enabled: boolean;
  is_default: boolean;
  has_key: boolean;
  extra?: unknown;
  created_at?: string;
  updated_at?: string;
}

export interface Product {
  id: number;
  name: string;
  brand: string;
  category?: string;
  price_text?: string;
}

export interface ProductInput {
  name: string;
  brand: string;
  category: string;
  price_text: string;
}

export interface SystemInfo {
  appVersion: string;
  [key: string]: unknown;
}

export interface BlurbSuggestion {
  title: string;
  genre: string;
  summary: string;
}

export interface StreamEvent {
  kind: 'delta' | 'done' | 'error';
  text: string;
}

/** A stream event as a handler may receive it: fields can be missing. */
export type StreamPayload = Partial<StreamEvent>;

export interface BookGenProgress {
  phase: string;
  current: number;
  total: number;
  title: string;
  error?: string | null;
}

/** A shot draft as the AI split and the imports give it. */
export type ShotDraft = Record<string, unknown>;

export interface StoryboardShot {
  id: number;
  [key: string]: unknown;
}

export interface Character {
  id: number;
  project_id: number;
  name: string;
  role: string;
  one_liner: string;
  traits: string[];
  appearance: string;
  personality: string;
  relations: string;
  notes: string;
  image_prompt: string;
  voice_id: string;
  voice_style: string;
  ref_image_path: string | null;
}

export interface Worldbuilding {
  id: number;
  project_id: number;
  category: string;
  term: string;
  description: string;
}

export interface TimelineEvent {
  id: number;
  project_id: number;
  time_label: string;
  event: string;
}
