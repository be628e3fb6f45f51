// The work dialog's media rows: the cover (upload, AI, clear) and the
// background music with its volume, and the AI blurb row.
import { Button, Image, Slider } from 'antd';
import { BookOutlined, LoadingOutlined } from '@ant-design/icons';
import type { Project } from '../../../api/types';
import { placeholderGradient } from '../logic';

export function CoverRow(p: {
  project: Project;
  cover: string | null;
  dialogs: boolean;
  /** The AI cover is being drawn: its button spins, with 停止 beside it. */
  drawing: boolean;
  onUpload(): void;
  onAi(): void;
  onStop(): void;
  onClear(): void;
}) {
  return (
    <div className="dialog-row">
      <div className="dialog-cover" style={p.cover ? undefined : { background: placeholderGradient(p.project.id) }}>
        {p.cover ? <Image src={p.cover} width={80} height={112} alt="封面" /> : <BookOutlined />}
      </div>
      <div>
        <div style={{ marginBottom: 8 }}>封面</div>
        <div style={{ display: 'flex', gap: 8 }}>
          {p.dialogs ? <Button onClick={p.onUpload}>上传</Button> : null}
          <Button loading={p.drawing} onClick={p.onAi}>
            AI 生成
          </Button>
          {p.drawing ? <Button onClick={p.onStop}>停止</Button> : null}
          {p.cover ? <Button onClick={p.onClear}>清除</Button> : null}
        </div>
      </div>
    </div>
  );
}

export function BgmRow(p: {
  bgmName: string;
  bgmVolume: number;
  dialogs: boolean;
  onChoose(): void;
  onClear(): void;
  onVolume(v: number): void;
  onVolumeDone(v: number): void;
}) {
  return (
    <div style={{ marginBottom: 16 }}>
      <div style={{ marginBottom: 8 }}>背景音乐（成片 / 剪映导出时全片铺底，靠连续背景音掩盖镜头切点）</div>
      <div className="dialog-row" style={{ marginBottom: 8 }}>
        {p.dialogs ? <Button onClick={p.onChoose}>{p.bgmName ? '更换' : '选择音乐'}</Button> : null}
        {p.bgmName ? (
          <>
            <span className="bgm-name" title={p.bgmName}>
              {p.bgmName}
            </span>
            <Button onClick={p.onClear}>清除</Button>
          </>
        ) : null}
      </div>
      {p.bgmName ? (
        <div className="dialog-row">
          <span>音量</span>
          <Slider
            style={{ flex: 1 }}
            min={0}
            max={1}
            step={0.05}
            value={p.bgmVolume}
            tooltip={{ formatter: (v) => `${Math.round((v ?? 0) * 100)}%` }}
            onChange={p.onVolume}
            onChangeComplete={p.onVolumeDone}
          />
        </div>
      ) : null}
    </div>
  );
}

/** "AI 完善"; while it runs its button shows a spinner and stops it. */
export function BlurbRow({ running, onClick }: { running: boolean; onClick(): void }) {
  return (
    <div className="dialog-row">
      <Button icon={running ? <LoadingOutlined /> : undefined} aria-label={running ? '停止 AI 完善' : 'AI 完善'} onClick={onClick}>
        {running ? '停止' : 'AI 完善'}
      </Button>
      <span className="note">据正文生成 题材 / 简介 / 书名建议，填入下方供你改</span>
    </div>
  );
}
