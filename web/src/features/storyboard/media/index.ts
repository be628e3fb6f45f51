// The clip and dubbing sides of a shot: the list layout's panels, the
// studio's media column and the chapter-wide media jobs.
export { ShotVideoPanel, type ShotVideoPanelProps } from './components/ShotVideoPanel';
export { ShotMediaPanel, type ShotMediaPanelProps } from './components/ShotMediaPanel';
export { ChapterMediaJob, type ChapterMediaJobProps } from './components/ChapterMediaJob';
export { ChapterVideoImport } from './components/ChapterVideoImport';
export { reportChapterMediaJob } from './actions';
export { confirmChapterMediaJob } from './components/ChapterJobQuestion';
export { isImageFile, voiceSummary, voiceLabel, chapterVideoJobText } from './logic';
export { ShotDubPanel, type ShotDubPanelProps } from './components/ShotDubPanel';
export { useOwnAudioImport, type OwnAudioImport } from './components/OwnAudioImport';
export { useVoices } from './useVoices';
export { canDub, shotsDone } from './logic';
export { useChapterClips } from './useChapterClips';
