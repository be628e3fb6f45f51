// Records as the back end sends them, for tests that build lists of them.
import type { Chapter } from '../api/types';

/** Chapter `id` of work 1, its place its id; `over` sets the rest. */
export const chapterRow = (id: number, over: Partial<Chapter> = {}): Chapter => ({
  id,
  project_id: 1,
  title: `第${id}章`,
  volume: '',
  content: `正文${id}`,
  outline: '',
  order_index: id,
  word_count: 3,
  summary: '',
  created_at: '',
  updated_at: '',
  ...over,
});
