// "导出封面": a 1080×1920 PNG from a shot's frame or image, or from a picture
// of the user's, with an optional title; previewed before it is saved.
import { useEffect, useReducer, useRef } from 'react';
import { Button, Modal, Typography } from 'antd';
import { FfmpegStatus } from '../../../../components/FfmpegStatus';
import type { FfmpegProgress } from '../../../../api/types';
import { useEvent } from '../../../../hooks/useEvent';
import { useOpenSession } from '../../../../hooks/useOpenSession';
import { feedback } from '../../../../lib/feedback';
import type { CoverDialogProps } from '../../../../slots/storyboard';
import { coverOptions, makeCover, pickCoverImage, saveCover } from '../actions';
import { coverReducer, frameTimeToSend, initialCover, progressText, type CoverChoice } from '../logic';
import { CoverForm, CoverPreview } from './coverParts';

export function CoverDialog(props: CoverDialogProps) {
  // A fresh body per opening.
  const session = useOpenSession(props.open);
  return <CoverDialogBody key={session} {...props} />;
}

function CoverDialogBody({ projectId, chapterId, open, onClose }: CoverDialogProps) {
  const [s, dispatch] = useReducer(coverReducer, undefined, initialCover);
  // Bumped by every change of the choices; a result made from older ones is dropped.
  const revision = useRef(0);
  const running = useRef(false);

  useEffect(() => {
    if (!open) return;
    let gone = false;
    void coverOptions(projectId, chapterId).then((r) => !gone && dispatch('options' in r ? { type: 'options', options: r.options } : { type: 'set', fields: { loadError: r.error } }));
    return () => {
      gone = true;
    };
  }, [open, projectId, chapterId]);

  useEvent<FfmpegProgress>('ffmpeg://download-progress', (p) => {
    if (running.current) dispatch({ type: 'set', fields: { progress: progressText(p?.message) } });
  });

  const choose = (patch: Partial<CoverChoice>) => {
    revision.current += 1;
    dispatch({ type: 'choice', patch });
  };
  const shot = s.options?.shots.find((x) => x.shot_id === s.shotId);

  const generate = async () => {
    if (!s.options || running.current) return;
    if (s.source === 'shot' && !shot) {
      feedback().message.warning('请选择一个分镜');
      return;
    }
    if (s.source === 'file' && !s.filePath.trim()) {
      feedback().message.warning('请先选择一张本地图片');
      return;
    }
    const at = frameTimeToSend(s.source, s.atSecs, shot?.video_secs);
    const startedAt = revision.current;
    running.current = true;
    dispatch({ type: 'generating', on: true });
    const result = await makeCover({
      project_id: projectId,
      source: s.source,
      ...(s.source === 'shot' ? { shot_id: shot!.shot_id } : { file_path: s.filePath }),
      ...(at !== undefined ? { at_secs: at } : {}),
      title: s.title,
      style: s.style,
    });
    running.current = false;
    dispatch({ type: 'generating', on: false });
    if (!result) return;
    if (revision.current !== startedAt) {
      feedback().message.info('生成期间改了选项，请重新生成预览');
      return;
    }
    dispatch({ type: 'set', fields: { preview: result } });
    if (result.notice) feedback().message.warning(result.notice, 6);
  };

  const pickFile = async () => {
    const path = await pickCoverImage();
    if (path) choose({ filePath: path });
  };

  const saveAs = async () => {
    if (!s.preview) return;
    dispatch({ type: 'set', fields: { saving: true } });
    await saveCover(projectId, s.preview.rel_path);
    dispatch({ type: 'set', fields: { saving: false } });
  };

  const footer = [
    <Button key="close" onClick={onClose}>
      关闭
    </Button>,
    <Button key="generate" loading={s.generating} disabled={!s.options} onClick={() => void generate()} data-testid="cover-generate">
      {s.generating ? s.progress : s.preview ? '重新生成预览' : '生成预览'}
    </Button>,
    <Button key="save" type="primary" disabled={!s.preview || s.generating} loading={s.saving} onClick={() => void saveAs()}>
      另存为…
    </Button>,
  ];

  return (
    <Modal open={open} title="导出封面" width={760} maskClosable={false} destroyOnHidden onCancel={onClose} footer={footer}>
      {s.loadError ? (
        <Typography.Text type="danger" style={{ display: 'block', marginBottom: 12 }}>
          {s.loadError}
        </Typography.Text>
      ) : null}
      <FfmpegStatus />
      <div style={{ display: 'flex', gap: 20 }} data-testid="cover-dialog">
        <CoverForm s={s} choose={choose} onPickFile={() => void pickFile()} />
        <CoverPreview s={s} />
      </div>
    </Modal>
  );
}
