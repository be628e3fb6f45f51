// The import and export page: novels in from files and folders, works out
// as text, Markdown or zip.
export { ImportExportView } from './components/ImportExportView';
