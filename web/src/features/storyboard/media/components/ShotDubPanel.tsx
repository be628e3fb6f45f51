// The dubbing side of a shot card: which voice speaks it, synthesis, an own
// audio file, the player with export and the task record.
import '../media.css';
import { useReducer } from 'react';
import { Button, Space, Spin, Tag } from 'antd';
import { AudioOutlined, SoundOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { mediaSrc, platform } from '../../../../api/platform';
import { features } from '../../../../lib/features';
import { feedback } from '../../../../lib/feedback';
import { ExportMediaButton } from '../../images';
import { cardPanelReducer, dubButtonText, initialCardPanel, isActivePhase, resultOf, type VoiceSummary } from '../logic';
import { useReportBusy, useShotTasks } from '../useShotTasks';
import { AUDIO_FILTER, dubShot, importOwnFile, stopShotDub, storeOwnFile } from '../actions';
import { StatusTag, TaskRecordLink } from './parts';

export interface ShotDubPanelProps {
  shotId: number;
  /** Rises when the host imported audio onto the chapter's shots. */
  refreshKey?: number;
  /** The shot has dialogue or narration. */
  canSynthesise: boolean;
  disabled?: boolean;
  onBusy?(busy: boolean): void;
  summary: VoiceSummary;
}

const ENDINGS = ['done', 'failed'] as const;

export function ShotDubPanel(props: ShotDubPanelProps) {
  return features.dubbing ? <ShotDubPanelBody {...props} /> : null;
}

function ShotDubPanelBody({ shotId, refreshKey, canSynthesise, disabled, onBusy, summary }: ShotDubPanelProps) {
  const navigate = useNavigate();
  const t = useShotTasks(shotId, 'tts', ENDINGS, refreshKey);
  const [{ working: synthesising, importing, fresh, run }, dispatch] = useReducer(cardPanelReducer, undefined, initialCardPanel);
  const busy = synthesising || isActivePhase(t.phase);

  useReportBusy(busy, onBusy);

  // First asked not to fall back, so that a speaker without a voice is a
  // question (as for the chapter) rather than a dubbing in a default voice.
  const dub = async (allowUnconfigured = false) => {
    dispatch({ type: 'set', fields: { working: true } });
    t.setPhase('submit');
    const made = await dubShot(shotId, allowUnconfigured, (requestId) => dispatch({ type: 'set', fields: { run: requestId } }), navigate, () => dub(true));
    dispatch({ type: 'set', fields: { run: null } });
    t.reload();
    const path = resultOf(made?.task);
    if (path) dispatch({ type: 'set', fields: { fresh: { path, src: await mediaSrc(path) } } });
    dispatch({ type: 'set', fields: { working: false } });
    t.setPhase('');
  };

  const importOwn = async () => {
    if (importing) return;
    await importOwnFile(AUDIO_FILTER, (on) => dispatch({ type: 'set', fields: { importing: on } }), async (path) => {
      if (!(await storeOwnFile('audio', shotId, path))) return;
      t.reload();
      feedback().message.success('配音已导入，成为本镜最新配音');
    });
  };

  // The task list is the truth once it names the file the last synthesis made.
  const path = t.resultPath ?? (fresh && t.latest?.status !== 'failed' ? fresh.path : null);
  const src = t.resultPath ? t.src : fresh?.src ?? null;
  const goTo = () => (summary.jumpTo === 'tts' ? navigate('/settings', { state: { providerKind: 'tts' } }) : navigate('/story-bible'));

  return (
    <div className="sb-dub-panel" data-testid="shot-dub-panel">
      {canSynthesise ? (
        <div className={summary.warn ? 'sb-voice-line warn' : 'sb-voice-line'} data-testid="voice-line">
          <SoundOutlined />{' '}
          {summary.warn ? (
            <>
              <span>{`⚠ ${summary.label}`}</span>
              <Button type="link" size="small" onClick={goTo}>
                {summary.jumpTo === 'tts' ? '去 设置→配音' : '去设定集配置'}
              </Button>
            </>
          ) : (
            <span>{`关联音色：${summary.label}`}</span>
          )}
        </div>
      ) : null}
      <Space size={4} wrap>
        {canSynthesise ? (
          <Button size="small" icon={busy ? <Spin size="small" /> : <AudioOutlined />} disabled={busy || disabled} onClick={() => void dub()}>
            {dubButtonText(busy, t.phase, t.latest, !!path)}
          </Button>
        ) : null}
        {run ? (
          <Button size="small" aria-label="停止本镜配音" onClick={() => stopShotDub(run)}>
            停止
          </Button>
        ) : null}
        {platform.hasFileDialogs() ? (
          <Button
            size="small"
            title="选一个本机音频作为本镜配音（mp3 / wav / m4a / aac / ogg / flac）"
            disabled={busy || importing}
            icon={importing ? <Spin size="small" /> : undefined}
            onClick={() => void importOwn()}
          >
            {importing ? '导入中…' : '导入配音'}
          </Button>
        ) : null}
        {busy ? <Tag color="processing">{t.phase === 'submit' ? '提交中…' : '生成中…'}</Tag> : t.latest ? <StatusTag status={t.latest.status} /> : null}
        <TaskRecordLink tasks={t.tasks} title="配音任务记录" />
      </Space>
      {src ? (
        <div className="sb-video-result">
          <audio src={src} controls preload="metadata" style={{ height: 36, maxWidth: 240 }} data-testid="shot-audio" />
          <ExportMediaButton path={path} name={`分镜${shotId}_配音`} />
        </div>
      ) : null}
    </div>
  );
}
