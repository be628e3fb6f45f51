// Own pictures onto a chapter's shots in order: pick files, see which shot
// each one lands on, import.
import { type ReactNode } from 'react';
import { Table, Typography } from 'antd';
import { storyboardApi } from '../../../../api/commands';
import type { StoryboardShot } from '../../../../api/types';
import { existingImagesLine, importAlert, shotDescription } from '../logic';
import { BatchImportModal, fileNameColumn, useBatchImport } from './BatchImport';
import { ImportFailureReport } from './ImportFailureReport';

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
    importFiles: (paths) => storyboardApi.importChapterImages(chapterId, paths),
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
        <Table
          size="small"
          rowKey="path"
          dataSource={rows}
          scroll={{ y: 360 }}
          pagination={rows.length > 20 ? { pageSize: 20, showSizeChanger: false } : false}
          columns={[
            { title: '序号', key: 'i', width: 64, render: (_, r) => r.i + 1 },
            fileNameColumn,
            {
              title: '将导入到的镜头',
              key: 'shot',
              width: 280,
              render: (_, r) =>
                r.shot ? (
                  `镜 ${String(r.shot.shot_no ?? r.i + 1)} · ${shotDescription(r.shot)}`
                ) : (
                  <span style={{ color: 'var(--danger)' }}>（无对应镜头，将被忽略）</span>
                ),
            },
          ]}
        />
      </BatchImportModal>
      <ImportFailureReport results={b.report} onClose={b.closeReport} />
    </>
  );
  return { start: b.start, picking: b.picking, dialogs };
}
