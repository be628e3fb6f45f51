// Own pictures onto a chapter's shots in order: pick files, see which shot
// each one lands on, import.
import { useMemo, useState, type ReactNode } from 'react';
import { Alert, Button, Checkbox, Modal, Space, Table, Tooltip, Typography } from 'antd';
import { storyboardApi } from '../../../../api/commands';
import { errorText } from '../../../../api/errors';
import { platform } from '../../../../api/platform';
import type { StoryboardShot } from '../../../../api/types';
import { feedback } from '../../../../lib/feedback';
import { asImportResults, existingImagesLine, importAlert, naturalSort, shotDescription, type ImportResult } from '../logic';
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
  const [picking, setPicking] = useState(false);
  const [files, setFiles] = useState<string[] | null>(null);
  const [natural, setNatural] = useState(true);
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<ImportResult[] | null>(null);

  const start = async () => {
    if (shots.length === 0) {
      feedback().message.warning('本章还没有分镜，无法导入图片');
      return;
    }
    setPicking(true);
    try {
      const picked = await platform.openDialog({ filters: [{ name: '图片', extensions: ['png', 'jpg', 'jpeg', 'webp'] }], multiple: true });
      const list = Array.isArray(picked) ? picked : picked ? [picked] : [];
      if (list.length > 0) {
        setNatural(true);
        setFiles(list);
      }
    } catch (e) {
      feedback().message.error(errorText(e));
    } finally {
      setPicking(false);
    }
  };

  const ordered = useMemo(() => (files ? (natural ? naturalSort(files) : files) : []), [files, natural]);
  const k = Math.min(ordered.length, shots.length);

  const run = async () => {
    setBusy(true);
    try {
      const results = asImportResults(await storyboardApi.importChapterImages(chapterId, ordered));
      if (results.length > 0 && results.every((r) => r.ok)) feedback().message.success(`已导入 ${results.length} 张图片，并设为对应镜头的当前图`);
      else setReport(results);
      setFiles(null);
      onImported();
    } catch (e) {
      feedback().message.error(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const alert = importAlert(ordered.length, shots.length);
  const existing = existingImagesLine(shots, ordered.length);
  const rows = ordered.map((path, i) => ({ i, path, shot: shots[i] as StoryboardShot | undefined }));
  const dialogs = (
    <>
      <Modal
        open={!!files}
        title="批量导入自有图"
        width="min(760px, 94vw)"
        centered
        maskClosable={false}
        destroyOnHidden
        onCancel={() => setFiles(null)}
        footer={
          <Space>
            <Button onClick={() => setFiles(null)}>取消</Button>
            <Button type="primary" disabled={k === 0} loading={busy} onClick={() => void run()}>
              {`导入 ${k} 张`}
            </Button>
          </Space>
        }
      >
        <Alert type={alert.type} showIcon message={alert.text} style={{ marginBottom: 12 }} />
        <Checkbox checked={natural} onChange={(e) => setNatural(e.target.checked)}>
          按文件名自然排序
        </Checkbox>
        <Typography.Paragraph type="secondary" style={{ fontSize: 12, margin: '4px 0 8px 24px' }}>
          第 1 个文件对应第 1 个镜头，依此类推（如 shot2.png 排在 shot10.png 前）
        </Typography.Paragraph>
        {existing ? <Typography.Paragraph type="warning">{existing}</Typography.Paragraph> : null}
        <Table
          size="small"
          rowKey="path"
          dataSource={rows}
          scroll={{ y: 360 }}
          pagination={rows.length > 20 ? { pageSize: 20, showSizeChanger: false } : false}
          columns={[
            { title: '序号', key: 'i', width: 64, render: (_, r) => r.i + 1 },
            {
              title: '文件名',
              key: 'path',
              ellipsis: true,
              render: (_, r) => (
                <Tooltip title={r.path}>
                  <span>{r.path.split(/[\\/]/).pop()}</span>
                </Tooltip>
              ),
            },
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
      </Modal>
      <ImportFailureReport results={report} onClose={() => setReport(null)} />
    </>
  );
  return { start, picking, dialogs };
}
