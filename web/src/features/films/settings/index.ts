export { FitModeControl } from './components/FitModeControl';
export { SubtitleControl } from './components/SubtitleControl';
export { ArtStylePicker } from './components/ArtStylePicker';
