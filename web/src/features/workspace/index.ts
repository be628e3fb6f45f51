// The chapter workspace: chapter list, editor with autosave and versions,
// chapter dialogs and the whole-book and summary jobs' controls.
export { Workspace } from './components/Workspace';
