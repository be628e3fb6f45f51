// The video side of a shot card: generate a clip from the shot's picture,
// follow it, watch and export it, import an own clip, copy the prompt.
import '../media.css';
import { useReducer, useRef } from 'react';
import { Button, Space, Tag } from 'antd';
import { CopyOutlined, ImportOutlined, VideoCameraOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { platform } from '../../../../api/platform';
import { useEvent } from '../../../../hooks/useEvent';
import { features } from '../../../../lib/features';
import { feedback } from '../../../../lib/feedback';
import { ExportMediaButton } from '../../images';
import { cardPanelReducer, clipRequest, initialCardPanel, phaseText, snapDuration, videoBusy, videoButtonText } from '../logic';
import { useReportBusy, useShotTasks } from '../useShotTasks';
import { clipPreview, copyPromptText, importOwnFile, makeClip, readShotPicture, stopShotVideo, storeOwnFile, VIDEO_FILTER } from '../actions';
import { ClipDialog } from './ClipDialog';
import { ManualVideoHelp, MediaPreview, StatusTag, TaskRecordLink } from './parts';

export interface ShotVideoPanelProps {
  shotId: number;
  /** What "提示词" copies. */
  prompt: string;
  disabled?: boolean;
  /** Told when the panel becomes busy or idle. */
  onBusy?(busy: boolean): void;
}

const ENDINGS = ['done', 'failed', 'cancelled'] as const;
const CLIP_TEXTS = { still: '', long: '长镜头已生成（尾帧续写）', sent: '已提交，正在后台生成（可继续其他操作）' };

export function ShotVideoPanel(props: ShotVideoPanelProps) {
  return features.shotVideo ? <ShotVideoPanelBody {...props} /> : null;
}

function ShotVideoPanelBody({ shotId, prompt, disabled, onBusy }: ShotVideoPanelProps) {
  const navigate = useNavigate();
  const t = useShotTasks(shotId, 'video', ENDINGS);
  const [{ working: submitting, importing, dialog }, dispatch] = useReducer(cardPanelReducer, undefined, initialCardPanel);
  const busy = videoBusy(submitting, t.phase, t.latest);
  // A clip this panel sent to the video service: its end is told; the preview
  // below shows the new clip once the task list names it.
  const waiting = useRef(false);
  useEvent<{ shotId?: number; kind?: string; phase?: string; error?: string }>('media://task-progress', (p) => {
    if (!waiting.current || !p || p.shotId !== shotId || p.kind !== 'video') return;
    if (p.phase === 'done') feedback().message.success('本镜视频已生成');
    else if (p.phase === 'failed') feedback().message.error(p.error ? `本镜视频生成失败：${p.error}` : '本镜视频生成失败');
    else if (p.phase !== 'cancelled') return;
    waiting.current = false;
  });

  useReportBusy(busy, onBusy);

  const open = async () => {
    const preview = await clipPreview(shotId);
    if (!preview) return;
    const frame = await readShotPicture(shotId);
    dispatch({ type: 'set', fields: { dialog: { preview, frame, choice: { mode: 'motion', prompt: preview.prompt, duration: snapDuration(preview.duration), longTarget: 0, linkNext: false } } } });
  };

  const submit = async () => {
    if (!dialog) return;
    const req = clipRequest(dialog.choice, dialog.preview);
    dispatch({ type: 'set', fields: { dialog: null } });
    dispatch({ type: 'set', fields: { working: true } });
    t.setPhase('submit');
    if (req.kind === 'single') waiting.current = true;
    else t.reload();
    // A long take is finished when this returns, a single clip only submitted.
    const made = await makeClip(shotId, req, CLIP_TEXTS, navigate);
    if (made === null) {
      waiting.current = false;
      t.setPhase('');
    }
    t.reload();
    dispatch({ type: 'set', fields: { working: false } });
  };

  const importOwn = async () => {
    await importOwnFile(VIDEO_FILTER, (on) => dispatch({ type: 'set', fields: { importing: on } }), async (path) => {
      if (!(await storeOwnFile('video', shotId, path))) return;
      feedback().message.success('视频已导入，可预览 / 纳入成片');
      t.reload();
    });
  };

  return (
    <div className="sb-video-panel" data-testid="shot-video-panel">
      <Space size={4} wrap>
        <Button size="small" icon={<VideoCameraOutlined />} loading={busy} disabled={busy || disabled} onClick={() => void open()}>
          {videoButtonText(busy, t.phase, t.latest, !!t.resultPath)}
        </Button>
        {busy ? (
          <Button size="small" danger onClick={() => stopShotVideo(shotId)}>
            停止
          </Button>
        ) : null}
        <Button size="small" icon={<CopyOutlined />} onClick={() => void copyPromptText(prompt)}>
          提示词
        </Button>
        {platform.hasFileDialogs() ? (
          <Button size="small" icon={<ImportOutlined />} loading={importing} disabled={disabled} onClick={() => void importOwn()}>
            导入
          </Button>
        ) : null}
        <ManualVideoHelp copyLabel="提示词" importLabel="导入" />
        {busy ? <Tag color="processing">{phaseText(t.phase)}</Tag> : t.latest ? <StatusTag status={t.latest.status} /> : null}
        <TaskRecordLink tasks={t.tasks} title="图生视频任务记录" />
      </Space>
      {t.src ? (
        <div className="sb-video-result">
          <MediaPreview src={t.src} path={t.resultPath} width={160} height={284} testId="shot-video" />
          <ExportMediaButton path={t.resultPath} name={`分镜${shotId}_视频`} />
        </div>
      ) : null}
      <ClipDialog
        open={!!dialog}
        variant="list"
        preview={dialog?.preview ?? null}
        firstFrame={dialog?.frame}
        choice={dialog?.choice ?? { mode: 'motion', prompt: '', duration: 5, longTarget: 0, linkNext: false }}
        onChange={(choice) => dispatch({ type: 'clip choice', choice })}
        onOk={() => void submit()}
        onCancel={() => dispatch({ type: 'set', fields: { dialog: null } })}
      />
    </div>
  );
}
