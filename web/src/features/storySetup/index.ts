// The story setup page: the AI drafts the story bible from the adopted
// outline; the draft and the chapter skeletons are stored together at the end.
export { StorySetupView } from './components/StorySetupView';
