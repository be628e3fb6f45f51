export { FitModeControl } from './components/FitModeControl';
export { SubtitleControl } from './components/SubtitleControl';
