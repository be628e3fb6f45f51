// The outline page: an AI-drafted structure of volumes and chapters that the
// writer edits and adopts as chapters.
export { OutlineView } from './components/OutlineView';
export { applyOutlineStream } from './store';
