// Creating a chapter's storyboard: the AI split (toolbar, idea box,
// regeneration) and the import dialog.
export { ImportDialog, type ImportDialogProps } from './components/ImportDialog';
export { IdeaBox, type IdeaBoxProps } from './components/IdeaBox';
export { DurationSelect } from './components/DurationSelect';
export { regenerateStoryboard, generateFromIdea } from './actions';
export { SplitFailureNote, SplitStop } from './components/SplitStatus';
export { chosenSplitProvider, useSplitProvider } from './components/useSplitProvider';
