// The image side of a shot: candidates, the current picture, the task record,
// the chapter image job and importing own pictures.
export { CandidateStrip, type CandidateStripProps } from './components/CandidateStrip';
export { CurrentImagePreview, pictureViewer } from './components/CurrentImagePreview';
export { ImageTaskRecord } from './components/ImageTaskRecord';
export { ExportMediaButton } from './components/ExportMediaButton';
export { ShotImageRow, type ShotImageRowProps } from './components/ShotImageRow';
export { ChapterImageJob, type ChapterImageJobProps } from './components/ChapterImageJob';
export { UploadOwnImage } from './components/UploadOwnImage';
export { useShotPicture, type ShotPicture } from './components/ShotPicture';
export { useOwnImageImport, type OwnImageImport } from './components/OwnImageImport';
export { ImportFailureReport } from './components/ImportFailureReport';
export { BatchFilesTable, BatchImportModal, useBatchImport } from './components/BatchImport';
export { confirmChapterImages, reportChapterImages, runChapterImages, exportMediaFile, copyImageToClipboard, type CopyTexts } from './actions';
export { readThumbnail } from './thumbCache';
export { requestStop, isStopRequested, takeStopRequest } from './stopRequests';
export { useShotImageJobStore } from './store';
export { chapterImageKey, naturalSort, type ShotImage, type ImportResult } from './logic';
