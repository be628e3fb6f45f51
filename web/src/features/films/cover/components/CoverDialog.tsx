// "导出封面": a 1080×1920 PNG from a shot's frame or image, or from a picture
// of the user's, with an optional title; previewed before it is saved.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { AutoComplete, Button, InputNumber, Modal, Radio, Select, Typography } from 'antd';
import { mediaApi } from '../../../../api/commands';
import { errorText, reportFailure } from '../../../../api/errors';
import { platform } from '../../../../api/platform';
import { FfmpegStatus } from '../../../../components/FfmpegStatus';
import type { CoverOptions, CoverResult, FfmpegProgress } from '../../../../api/types';
import { useEvent } from '../../../../hooks/useEvent';
import { useOpenSession } from '../../../../hooks/useOpenSession';
import { feedback } from '../../../../lib/feedback';
import type { CoverDialogProps } from '../../../../slots/storyboard';
import {
  coverNote,
  frameTimeHint,
  frameTimePlaceholder,
  frameTimeToSend,
  progressText,
  shotOptionLabel,
  titleSuggestions,
  type CoverSource,
} from '../logic';

const IMAGE_FILTER = [{ name: '图片', extensions: ['png', 'jpg', 'jpeg', 'webp'] }];

export function CoverDialog(props: CoverDialogProps) {
  // A fresh body per opening.
  const session = useOpenSession(props.open);
  return <CoverDialogBody key={session} {...props} />;
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div style={{ display: 'flex', alignItems: 'flex-start', gap: 8, marginBottom: 12 }}>
      <span style={{ width: 72, flex: 'none', lineHeight: '32px' }}>{label}</span>
      <div style={{ flex: 1, minWidth: 0 }}>{children}</div>
    </div>
  );
}

function CoverDialogBody({ projectId, chapterId, open, onClose }: CoverDialogProps) {
  const [options, setOptions] = useState<CoverOptions | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [source, setSource] = useState<CoverSource>('shot');
  const [shotId, setShotId] = useState<number | null>(null);
  const [atSecs, setAtSecs] = useState<number | null>(null);
  const [filePath, setFilePath] = useState('');
  const [title, setTitle] = useState('');
  const [style, setStyle] = useState('');
  const [preview, setPreview] = useState<CoverResult | null>(null);
  const [generating, setGenerating] = useState(false);
  const [progress, setProgress] = useState('');
  const [saving, setSaving] = useState(false);
  // Bumped by every change of the options; a result made from older ones is dropped.
  const revision = useRef(0);
  const running = useRef(false);

  useEffect(() => {
    if (!open) return;
    let gone = false;
    mediaApi.getFilmCoverOptions(projectId, chapterId).then(
      (o) => {
        if (gone) return;
        setOptions(o);
        setTitle(o.default_title ?? '');
        setStyle(o.default_style ?? '');
        setShotId(o.shots[0]?.shot_id ?? null);
        setSource(o.shots.length > 0 ? 'shot' : 'file');
      },
      (e) => !gone && setLoadError(errorText(e)),
    );
    return () => {
      gone = true;
    };
  }, [open, projectId, chapterId]);

  useEvent<FfmpegProgress>('ffmpeg://download-progress', (p) => {
    if (running.current) setProgress(progressText(p?.message));
  });

  const changed = () => {
    revision.current += 1;
    setPreview(null);
  };

  const shots = options?.shots ?? [];
  const shot = shots.find((s) => s.shot_id === shotId);
  const suggestions = titleSuggestions(options?.default_title ?? '', options?.title_candidates ?? []);
  const hint = source === 'shot' ? frameTimeHint(shot) : null;

  const generate = async () => {
    if (!options || running.current) return;
    if (source === 'shot' && !shot) {
      feedback().message.warning('请选择一个分镜');
      return;
    }
    if (source === 'file' && !filePath.trim()) {
      feedback().message.warning('请先选择一张本地图片');
      return;
    }
    const at = frameTimeToSend(source, atSecs, shot?.video_secs);
    const startedAt = revision.current;
    running.current = true;
    setGenerating(true);
    setProgress('生成中…');
    try {
      const result = await mediaApi.generateFilmCover({
        project_id: projectId,
        source,
        ...(source === 'shot' ? { shot_id: shot!.shot_id } : { file_path: filePath }),
        ...(at !== undefined ? { at_secs: at } : {}),
        title,
        style,
      });
      if (revision.current !== startedAt) {
        feedback().message.info('生成期间改了选项，请重新生成预览');
        return;
      }
      setPreview(result);
      if (result.notice) feedback().message.warning(result.notice, 6);
    } catch (e) {
      feedback().message.error(errorText(e));
    } finally {
      running.current = false;
      setGenerating(false);
    }
  };

  const pickFile = async () => {
    try {
      const path = await platform.openOne({ title: '选择封面图片', filters: IMAGE_FILTER, multiple: false });
      if (!path) return;
      setFilePath(path);
      changed();
    } catch (e) {
      feedback().message.error(errorText(e));
    }
  };

  const saveAs = async () => {
    if (!preview) return;
    setSaving(true);
    await reportFailure(
      feedback().message,
      async () => {
        const dest = await platform.saveDialog({ defaultPath: '封面.png', filters: [{ name: 'PNG', extensions: ['png'] }] });
        if (!dest) return;
        await mediaApi.exportFilmCover(projectId, preview.rel_path, dest);
        feedback().message.success('封面已导出');
      },
      () => setSaving(false),
    );
  };

  const footer = [
    <Button key="close" onClick={onClose}>
      关闭
    </Button>,
    <Button key="generate" loading={generating} disabled={!options} onClick={() => void generate()} data-testid="cover-generate">
      {generating ? progress : preview ? '重新生成预览' : '生成预览'}
    </Button>,
    <Button key="save" type="primary" disabled={!preview || generating} loading={saving} onClick={() => void saveAs()}>
      另存为…
    </Button>,
  ];

  return (
    <Modal open={open} title="导出封面" width={760} maskClosable={false} destroyOnHidden onCancel={onClose} footer={footer}>
      {loadError ? (
        <Typography.Text type="danger" style={{ display: 'block', marginBottom: 12 }}>
          {loadError}
        </Typography.Text>
      ) : null}
      <FfmpegStatus />
      <div style={{ display: 'flex', gap: 20 }} data-testid="cover-dialog">
        <div style={{ flex: 1, minWidth: 0 }}>
          <Row label="画面来源">
            <Radio.Group
              value={source}
              onChange={(e) => {
                setSource(e.target.value as CoverSource);
                changed();
              }}
              options={[
                { value: 'shot', label: '本章分镜', disabled: shots.length === 0 },
                { value: 'file', label: '本地图片' },
              ]}
              style={{ lineHeight: '32px' }}
            />
          </Row>
          {source === 'shot' ? (
            <>
              <Row label="分镜">
                <Select
                  style={{ width: '100%' }}
                  placeholder="本章没有已出图 / 出视频的分镜"
                  value={shot?.shot_id}
                  options={shots.map((s) => ({ value: s.shot_id, label: shotOptionLabel(s) }))}
                  onChange={(v: number) => {
                    setShotId(v);
                    setAtSecs(null);
                    changed();
                  }}
                  aria-label="分镜"
                />
              </Row>
              <Row label="取帧时刻">
                <InputNumber<number>
                  style={{ width: 200 }}
                  min={0}
                  max={shot?.video_secs ?? undefined}
                  step={0.1}
                  suffix="秒"
                  disabled={!shot?.has_video}
                  placeholder={frameTimePlaceholder(shot)}
                  value={atSecs}
                  onChange={(v) => {
                    setAtSecs(typeof v === 'number' ? v : null);
                    changed();
                  }}
                  aria-label="取帧时刻"
                />
                {hint ? (
                  <Typography.Text type="secondary" style={{ display: 'block', fontSize: 12, marginTop: 4 }}>
                    {hint}
                  </Typography.Text>
                ) : null}
              </Row>
            </>
          ) : (
            <Row label="图片">
              <Button onClick={() => void pickFile()}>选择图片…</Button>
              <Typography.Text type="secondary" style={{ display: 'block', fontSize: 12, marginTop: 4, wordBreak: 'break-all' }}>
                {filePath || '支持 png / jpg / webp'}
              </Typography.Text>
            </Row>
          )}
          <Row label="标题">
            <AutoComplete
              style={{ width: '100%' }}
              allowClear
              maxLength={200}
              placeholder="留空 = 只导出画面"
              value={title}
              options={suggestions.map((t) => ({ value: t }))}
              onChange={(v: string) => {
                setTitle(v ?? '');
                changed();
              }}
              aria-label="标题"
            />
          </Row>
          <Row label="文字样式">
            <Select
              style={{ width: 220 }}
              value={style || undefined}
              options={(options?.styles ?? []).map((s) => ({ value: s.value, label: s.label }))}
              onChange={(v: string) => {
                setStyle(v);
                changed();
              }}
              aria-label="文字样式"
            />
          </Row>
          <Typography.Paragraph type="secondary" style={{ fontSize: 12, marginBottom: 0 }}>
            {coverNote(options?.fit_mode ?? 'blur', (options?.title_candidates ?? []).some((t) => t.trim()))}
          </Typography.Paragraph>
        </div>
        <div
          data-testid="cover-preview"
          style={{
            width: 216,
            height: 384,
            flex: 'none',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            textAlign: 'center',
            padding: preview ? 0 : 12,
            boxSizing: 'border-box',
            border: '1px solid var(--ant-color-border, #d9d9d9)',
            borderRadius: 6,
            background: 'var(--ant-color-fill-quaternary, #f5f5f5)',
            overflow: 'hidden',
          }}
        >
          {preview ? (
            <img src={preview.data_url} alt="封面预览" style={{ width: '100%', height: '100%', objectFit: 'contain' }} />
          ) : (
            <Typography.Text type="secondary">{generating ? progress : '点「生成预览」查看效果'}</Typography.Text>
          )}
        </div>
      </div>
    </Modal>
  );
}
