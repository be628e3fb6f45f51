// What the storyboard layouts share with the creation and image parts.
export * from './vocabulary';
export { shotDurationSecs, chapterDurationSecs, formatDuration, type DurationShot } from './duration';
export { confirmReplaceShots, replaceConfirmText, type ArtifactSummary, type ReplaceConfirmOptions } from './replaceConfirm';
export { useStoredPicture } from './useStoredPicture';
export { asMediaTasks, firstDone, filmIsStale, resultOf, type MediaTask } from './tasks';
export { StatusTag } from './StatusTag';
