// Own pictures onto a chapter's shots in order: pick files, see which shot
// each one lands on, import.
import { type ReactNode } from 'react';
import { Typography } from 'antd';
import type { StoryboardShot } from '../../../../api/types';
import { existingImagesLine, importAlert, shotDescription } from '../logic';
import { BatchFilesTable, BatchImportModal, useBatchImport } from './BatchImport';
import { ImportFailureReport } from './ImportFailureReport';
import { importChapterPictures } from '../actions';

export interface OwnImageImport {
  /** Opens the file dialog, then the import dialog. */
  start(): Promise<void>;
  /** True while the file dialog is open. */
  picking: boolean;
  /** The dialogs; render them anywhere in the host. */
  dialogs: ReactNode;
}

export function useOwnImageImport(chapterId: number, shots: readonly StoryboardShot[], onImported: () => void): OwnImageImport {
  const b = useBatchImport({
    emptyWarning: '本章还没有分镜，无法导入图片',
    filters: [{ name: '图片', extensions: ['png', 'jpg', 'jpeg', 'webp'] }],
    shotCount: shots.length,
    importFiles: (paths) => importChapterPictures(chapterId, paths),
    successText: (n) => `已导入 ${n} 张图片，并设为对应镜头的当前图`,
    onImported,
  });
  const { ordered } = b;

  const alert = importAlert(ordered.length, shots.length);
  const existing = existingImagesLine(shots, ordered.length);
  const rows = ordered.map((path, i) => ({ i, path, shot: shots[i] as StoryboardShot | undefined }));
  const dialogs = (
    <>
      <BatchImportModal
        batch={b}
        title="批量导入自有图"
        width="min(760px, 94vw)"
        unit="张"
        alert={alert}
        hint="第 1 个文件对应第 1 个镜头，依此类推（如 shot2.png 排在 shot10.png 前）"
        hintStyle={{ fontSize: 12, margin: '4px 0 8px 24px' }}
      >
        {existing ? <Typography.Paragraph type="warning">{existing}</Typography.Paragraph> : null}
        <BatchFilesTable rows={rows} describe={shotDescription} orderWidth={64} shotWidth={280} />
      </BatchImportModal>
      <ImportFailureReport results={b.report} onClose={b.closeReport} />
    </>
  );
  return { start: b.start, picking: b.picking, dialogs };
}
