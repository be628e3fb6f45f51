// The flow both own-media batch imports share: pick several files, order them
// (natural file-name order by default) onto the chapter's shots, import, and
// report the files that did not land.
import { useMemo, useState } from 'react';
import { Tooltip } from 'antd';
import { errorText } from '../../../../api/errors';
import { platform, type DialogFilter } from '../../../../api/platform';
import { feedback } from '../../../../lib/feedback';
import { asImportResults, naturalSort, type ImportResult } from '../logic';

export interface BatchImportOptions {
  /** Shown instead of the file dialog when the chapter has no shots. */
  emptyWarning: string;
  filters: DialogFilter[];
  shotCount: number;
  /** Sends the ordered files; answers the import's per-file results. */
  importFiles(paths: string[]): Promise<unknown>;
  /** The success text for n files, when every file landed. */
  successText(n: number): string;
  onImported(): void;
  /** After new files were picked (a dialog resets what it derived from the last ones). */
  onPicked?(): void;
}

export interface BatchImport {
  start(): Promise<void>;
  picking: boolean;
  /** The picked files (null while no dialog is open). */
  files: string[] | null;
  close(): void;
  natural: boolean;
  setNatural(on: boolean): void;
  /** The files in the order they land on the shots. */
  ordered: string[];
  /** How many files land on a shot. */
  count: number;
  busy: boolean;
  run(): Promise<void>;
  /** Per-file results of the last import that did not fully land. */
  report: ImportResult[] | null;
  closeReport(): void;
}

export function useBatchImport(o: BatchImportOptions): BatchImport {
  const [picking, setPicking] = useState(false);
  const [files, setFiles] = useState<string[] | null>(null);
  const [natural, setNatural] = useState(true);
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<ImportResult[] | null>(null);

  const start = async () => {
    if (o.shotCount === 0) {
      feedback().message.warning(o.emptyWarning);
      return;
    }
    setPicking(true);
    try {
      const picked = await platform.openDialog({ filters: o.filters, multiple: true });
      const list = Array.isArray(picked) ? picked : picked ? [picked] : [];
      if (list.length > 0) {
        setNatural(true);
        o.onPicked?.();
        setFiles(list);
      }
    } catch (e) {
      feedback().message.error(errorText(e));
    } finally {
      setPicking(false);
    }
  };

  const ordered = useMemo(() => (files ? (natural ? naturalSort(files) : files) : []), [files, natural]);

  const run = async () => {
    setBusy(true);
    try {
      const results = asImportResults(await o.importFiles(ordered));
      if (results.length > 0 && results.every((r) => r.ok)) feedback().message.success(o.successText(results.length));
      else setReport(results);
      setFiles(null);
      o.onImported();
    } catch (e) {
      feedback().message.error(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return {
    start,
    picking,
    files,
    close: () => setFiles(null),
    natural,
    setNatural,
    ordered,
    count: Math.min(ordered.length, o.shotCount),
    busy,
    run,
    report,
    closeReport: () => setReport(null),
  };
}

/** The file-name column of both import tables: the base name, the whole path as tooltip. */
export const fileNameColumn = {
  title: '文件名',
  key: 'path',
  ellipsis: true,
  render: (_: unknown, r: { path: string }) => (
    <Tooltip title={r.path}>
      <span>{r.path.split(/[\\/]/).pop()}</span>
    </Tooltip>
  ),
};
