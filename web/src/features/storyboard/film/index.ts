// The chapter film of the storyboard views: its build from the toolbar, the
// list layout's film strip, the task centre and the exports.
export { ChapterFilmJob, type ChapterFilmJobProps } from './components/ChapterFilmJob';
export { FilmStrip } from './components/FilmStrip';
export { TaskCentre, type TaskCentreProps } from './components/TaskCentre';
export { useChapterFilm, type ChapterFilm } from './components/useChapterFilm';
export { useDraftExport } from './components/useDraftExport';
export { chooseDraftsDir, exportChapterFilm, exportComic } from './actions';
export { chapterFilmStale, newestFilm, filmResult, type FilmTask } from './logic';
