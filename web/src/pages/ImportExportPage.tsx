import { ImportExportView } from '../features/importExport';

/** "/import-export". */
export function ImportExportPage() {
  return <ImportExportView />;
}
