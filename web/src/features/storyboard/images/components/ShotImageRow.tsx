// The image row of a shot card: draw (or redraw) after checking the prompt,
// stop, the candidates dialog, the task record and the current picture.
import '../images.css';
import { useState } from 'react';
import { Button, Modal, Space } from 'antd';
import { useNavigate } from 'react-router';
import type { StoryboardShot } from '../../../../api/types';
import { features } from '../../../../lib/features';
import { feedback } from '../../../../lib/feedback';
import { useShotImageJobStore } from '../store';
import { shotHasImage } from '../logic';
import { CandidateStrip } from './CandidateStrip';
import { CurrentImagePreview } from './CurrentImagePreview';
import { ImageTaskRecord } from './ImageTaskRecord';
import { PromptCheckBody, asPreviewAnswer, type PromptCheck } from './refs';
import { drawShotPicture, previewShotPicture, stopShotPicture } from '../actions';

export interface ShotImageRowProps {
  shot: StoryboardShot;
  /** The shot as the back end now has it (after a new image, a choice, a deletion). */
  onShotChange(shot: StoryboardShot): void;
  /** The host reloads its shots (after a failed or stopped image). */
  onReload(): void;
  /** True while a chapter-wide job holds the shots. */
  disabled?: boolean;
}

export function ShotImageRow(props: ShotImageRowProps) {
  return features.shotImages ? <ShotImageRowBody {...props} /> : null;
}

function ShotImageRowBody({ shot, onShotChange, onReload, disabled }: ShotImageRowProps) {
  const navigate = useNavigate();
  const imagingId = useShotImageJobStore((s) => s.imagingShotId);
  const setImaging = useShotImageJobStore((s) => s.setImaging);
  const [dialog, setDialog] = useState<PromptCheck | null>(null);
  const [candidates, setCandidates] = useState(false);
  const [version, setVersion] = useState(0);
  const mine = imagingId === shot.id;
  const hasImage = shotHasImage(shot);
  const imagePath = typeof shot.image_path === 'string' ? shot.image_path : null;
  const status = typeof shot.status === 'string' ? shot.status : '';

  const open = async () => {
    if (typeof shot.image_prompt !== 'string' || !shot.image_prompt.trim()) {
      feedback().message.warning('该分镜还没有出图提示词');
      return;
    }
    setDialog({ loading: true, prompt: '', answer: null });
    const preview = await previewShotPicture(shot.id);
    if (!preview) return setDialog(null);
    const a = asPreviewAnswer(preview);
    setDialog({ loading: false, prompt: a.prompt, answer: a });
  };

  const start = async () => {
    const prompt = dialog?.prompt.trim() ?? '';
    setDialog(null);
    setImaging(shot.id);
    const updated = await drawShotPicture({ shotId: shot.id, prompt: prompt || undefined, navigate });
    setVersion((v) => v + 1);
    if (updated) {
      onShotChange(updated);
      feedback().message.success('出图完成');
    } else onReload();
    if (useShotImageJobStore.getState().imagingShotId === shot.id) setImaging(null);
  };

  const stop = () => {
    stopShotPicture(shot.id);
  };

  return (
    <div className="sb-image-row">
      <Space direction="vertical" size={4}>
        <Button size="small" loading={mine} disabled={disabled || imagingId !== null} onClick={() => void open()}>
          {hasImage ? '重新出图' : '出图'}
        </Button>
        {mine ? (
          <Button size="small" danger onClick={stop}>
            停止
          </Button>
        ) : null}
        {hasImage ? (
          <Button size="small" type="link" title="查看本镜的候选图：切换当前图 / 删除" onClick={() => setCandidates(true)} style={{ padding: 0 }}>
            候选图
          </Button>
        ) : null}
        <ImageTaskRecord shotId={shot.id} status={status} version={`${version}:${String(shot.updated_at ?? '')}`} />
      </Space>
      {hasImage ? <CurrentImagePreview shotId={shot.id} imagePath={imagePath} /> : null}

      <Modal
        open={!!dialog}
        title="出图 · 确认提交参数"
        width={600}
        maskClosable={false}
        destroyOnHidden
        okText="开始出图"
        cancelText="取消"
        okButtonProps={{ disabled: !dialog || dialog.loading }}
        onOk={() => void start()}
        onCancel={() => setDialog(null)}
      >
        <PromptCheckBody
          check={dialog}
          negativeAlways
          refsStyle={{ marginBottom: 4 }}
          onPrompt={(prompt) => dialog && setDialog({ ...dialog, prompt })}
        />
      </Modal>

      <Modal
        open={candidates}
        title={`镜 ${String(shot.shot_no ?? '')} · 候选图`}
        width="min(560px, 94vw)"
        footer={null}
        destroyOnHidden
        onCancel={() => setCandidates(false)}
      >
        <CandidateStrip
          shotId={shot.id}
          currentPath={imagePath}
          layout="wrap"
          thumbWidth={72}
          refreshKey={version}
          disabled={disabled || imagingId !== null}
          onShotChange={onShotChange}
        />
      </Modal>
    </div>
  );
}
