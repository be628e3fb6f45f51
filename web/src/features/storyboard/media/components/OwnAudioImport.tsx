// Own audio files onto a chapter's shots in order: each file's length is
// probed first, so unreadable ones are flagged before the import refuses them.
import { useEffect, useState, type ReactNode } from 'react';
import { Alert, Tag, Tooltip, Typography } from 'antd';
import type { StoryboardShot } from '../../../../api/types';
import { BatchFilesTable, BatchImportModal, ImportFailureReport, useBatchImport } from '../../images';
import { audioDurationText, audioImportAlert, audioShotDescription, unreadableCount, type ProbeResult } from '../logic';
import { AUDIO_FILTER, importChapterAudios, probeAudioFiles } from '../actions';

export interface OwnAudioImport {
  start(): Promise<void>;
  picking: boolean;
  dialogs: ReactNode;
}

export function useOwnAudioImport(chapterId: number, shots: readonly StoryboardShot[], onImported: () => void): OwnAudioImport {
  const [probes, setProbes] = useState<ProbeResult[] | null>(null);
  const b = useBatchImport({
    emptyWarning: '本章还没有分镜，无法导入配音',
    filters: AUDIO_FILTER,
    shotCount: shots.length,
    importFiles: (paths) => importChapterAudios(chapterId, paths),
    successText: (n) => `已导入 ${n} 条配音，成为对应镜头的最新配音`,
    onImported,
    onPicked: () => setProbes(null),
  });
  const { files, ordered, count: c } = b;

  // Once per opening; a failed probe counts as no results.
  useEffect(() => {
    if (!files) return;
    let gone = false;
    void probeAudioFiles(files).then((r) => !gone && setProbes(r));
    return () => {
      gone = true;
    };
  }, [files]);

  const w = unreadableCount(ordered, probes ?? [], c);

  const alert = audioImportAlert(ordered.length, shots.length, w);
  const rows = ordered.map((path, i) => ({ i, path, shot: shots[i] as StoryboardShot | undefined, probe: probes?.find((p) => p.path === path) }));
  const dialogs = (
    <>
      <BatchImportModal
        batch={b}
        title="批量导入自有配音"
        width="min(820px, 94vw)"
        unit="个"
        alert={alert}
        hint="第 1 个文件对应第 1 个镜头，依此类推（如 镜2.mp3 排在 镜10.mp3 前）"
        hintStyle={{ fontSize: 12, margin: '4px 0 4px 24px' }}
      >
        <Typography.Paragraph type="secondary" style={{ fontSize: 12 }}>
          导入的配音会成为该镜最新的一条配音（成片 / 剪映都取最新）；镜头原有的配音任务仍保留为旧版本。
        </Typography.Paragraph>
        {w > 0 ? (
          <Alert type="warning" showIcon style={{ marginBottom: 8 }} message={`${w} 个文件无法读取时长，导入时会被拒绝（对应镜头保持不变）；表中标黄的行有具体原因`} />
        ) : null}
        <BatchFilesTable
          rows={rows}
          describe={audioShotDescription}
          orderWidth={56}
          shotWidth={260}
          rowClassName={(r) => (r.probe && !r.probe.ok ? 'sb-row-warn' : '')}
          columns={[
            {
              title: '时长',
              key: 'duration',
              width: 120,
              render: (_, r) =>
                probes === null ? (
                  '探测中…'
                ) : !r.probe ? (
                  '—'
                ) : r.probe.ok && typeof r.probe.duration_ms === 'number' ? (
                  audioDurationText(r.probe.duration_ms)
                ) : (
                  <Tooltip title={r.probe.error ?? ''}>
                    <Tag color="warning">无法读取</Tag>
                  </Tooltip>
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
