// "生成视频 · 确认提交参数": the clip's prompt, duration, long take and link to
// the next shot; in the studio also still or moving.
import { Checkbox, Input, Modal, Segmented, Select, Tag, Typography } from 'antd';
import { canLinkNext, DURATIONS, linkNextNote, LONG_TARGETS, type ClipChoice, type VideoPreview } from '../logic';

export interface ClipDialogProps {
  open: boolean;
  variant: 'list' | 'studio';
  preview: VideoPreview | null;
  /** The list panel shows the first frame at the left. */
  firstFrame?: string | null;
  /** Studio: the still / motion switch (else only the still mode). */
  hasImageGen?: boolean;
  choice: ClipChoice;
  onChange(c: ClipChoice): void;
  onOk(): void;
  onCancel(): void;
}

const Label = ({ children }: { children: React.ReactNode }) => <div style={{ margin: '10px 0 4px', fontWeight: 500 }}>{children}</div>;
const Hint = ({ children }: { children: React.ReactNode }) => (
  <Typography.Text type="secondary" style={{ fontSize: 12, marginLeft: 8 }}>
    {children}
  </Typography.Text>
);

export function ClipDialog({ open, variant, preview, firstFrame, hasImageGen = true, choice, onChange, onOk, onCancel }: ClipDialogProps) {
  const studio = variant === 'studio';
  const motion = choice.mode === 'motion';
  const set = (c: Partial<ClipChoice>) => onChange({ ...choice, ...c });
  const body = (
    <div>
      {studio ? (
        <>
          <Label>画面方式</Label>
          {hasImageGen ? (
            <Segmented
              value={choice.mode}
              options={[
                { value: 'still', label: '静图（省钱）' },
                { value: 'motion', label: '图生视频（动）' },
              ]}
              onChange={(v) => set({ mode: v as ClipChoice['mode'] })}
            />
          ) : (
            <Tag>静图成片</Tag>
          )}
          <Hint>{motion ? 'AI 图生视频·画面会动·更慢更贵' : '本地渲染·缓慢推近·免费快'}</Hint>
        </>
      ) : null}
      {motion ? (
        <>
          <Label>运镜提示词（可改）</Label>
          <Input.TextArea
            value={choice.prompt}
            autoSize={{ minRows: 4, maxRows: 8 }}
            aria-label="运镜提示词"
            onChange={(e) => set({ prompt: e.target.value })}
          />
        </>
      ) : null}
      <Label>时长</Label>
      <Select
        style={{ width: 100 }}
        value={choice.duration}
        options={DURATIONS.map((n) => ({ value: n, label: `${n} 秒` }))}
        onChange={(v: number) => set({ duration: v })}
        aria-label="时长"
      />
      <Hint>{motion ? '（Seedance 合法值；按时长计费）' : '（静图成片由本机合成，无需 AI 供应商）'}</Hint>
      {motion ? (
        <>
          <Label>长镜头</Label>
          <Select
            style={{ width: 150 }}
            value={choice.longTarget}
            options={LONG_TARGETS.map((t) => ({ value: t.value, label: t.label }))}
            onChange={(v: number) => set({ longTarget: v })}
            aria-label="长镜头"
          />
          <Hint>{studio ? '尾帧续写·同镜延长；更慢更贵，最多约 30 秒' : '尾帧续写·同镜延长；更慢更贵（N 段 = N 次调用），最多约 30 秒'}</Hint>
          {preview ? (
            <div style={{ marginTop: 12 }}>
              <Checkbox checked={choice.linkNext} disabled={!canLinkNext(preview)} onChange={(e) => set({ linkNext: e.target.checked })}>
                与下一镜衔接（首尾帧）
              </Checkbox>
              <div>
                <Typography.Text type="secondary" style={{ fontSize: 12, marginLeft: 24 }}>
                  {linkNextNote(preview)}
                </Typography.Text>
              </div>
            </div>
          ) : null}
        </>
      ) : null}
    </div>
  );
  return (
    <Modal
      open={open}
      title="生成视频 · 确认提交参数"
      width={560}
      maskClosable={false}
      destroyOnHidden
      okText="开始生成"
      cancelText="取消"
      onOk={onOk}
      onCancel={onCancel}
    >
      {studio ? (
        body
      ) : (
        <div style={{ display: 'flex', gap: 12 }}>
          <div style={{ flex: 'none' }}>
            {firstFrame ? (
              <img src={firstFrame} alt="首帧图" style={{ width: 90, height: 160, objectFit: 'cover', borderRadius: 6 }} />
            ) : (
              <div className="sb-media-placeholder" style={{ width: 90, height: 160 }}>
                首帧图
              </div>
            )}
          </div>
          <div style={{ flex: 1, minWidth: 0 }}>
            <Typography.Text type="secondary" style={{ fontSize: 12 }}>
              首帧图（已出图作图生视频起点；如效果不佳可先重新出图再来）
            </Typography.Text>
            {body}
          </div>
        </div>
      )}
    </Modal>
  );
}
