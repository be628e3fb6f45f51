// A work's story bible: characters, worldbuilding and timeline, with AI
// drafting and the consistency check of written chapters.
export { StoryBible } from './components/StoryBible';
