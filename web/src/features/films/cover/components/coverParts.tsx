// The cover dialog's two columns: the choices a cover is made from, and its preview.
import type { ReactNode } from 'react';
import { AutoComplete, Button, InputNumber, Radio, Select, Typography } from 'antd';
import { coverNote, frameTimeHint, frameTimePlaceholder, shotOptionLabel, titleSuggestions, type CoverChoice, type CoverSource, type CoverState } from '../logic';

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div style={{ display: 'flex', alignItems: 'flex-start', gap: 8, marginBottom: 12 }}>
      <span style={{ width: 72, flex: 'none', lineHeight: '32px' }}>{label}</span>
      <div style={{ flex: 1, minWidth: 0 }}>{children}</div>
    </div>
  );
}

export function CoverForm({ s, choose, onPickFile }: { s: CoverState; choose(patch: Partial<CoverChoice>): void; onPickFile(): void }) {
  const shots = s.options?.shots ?? [];
  const shot = shots.find((x) => x.shot_id === s.shotId);
  const suggestions = titleSuggestions(s.options?.default_title ?? '', s.options?.title_candidates ?? []);
  const hint = s.source === 'shot' ? frameTimeHint(shot) : null;
  return (
    <div style={{ flex: 1, minWidth: 0 }}>
      <Row label="画面来源">
        <Radio.Group
          value={s.source}
          onChange={(e) => choose({ source: e.target.value as CoverSource })}
          options={[
            { value: 'shot', label: '本章分镜', disabled: shots.length === 0 },
            { value: 'file', label: '本地图片' },
          ]}
          style={{ lineHeight: '32px' }}
        />
      </Row>
      {s.source === 'shot' ? (
        <>
          <Row label="分镜">
            <Select
              style={{ width: '100%' }}
              placeholder="本章没有已出图 / 出视频的分镜"
              value={shot?.shot_id}
              options={shots.map((x) => ({ value: x.shot_id, label: shotOptionLabel(x) }))}
              onChange={(v: number) => choose({ shotId: v, atSecs: null })}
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
              value={s.atSecs}
              onChange={(v) => choose({ atSecs: typeof v === 'number' ? v : null })}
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
          <Button onClick={onPickFile}>选择图片…</Button>
          <Typography.Text type="secondary" style={{ display: 'block', fontSize: 12, marginTop: 4, wordBreak: 'break-all' }}>
            {s.filePath || '支持 png / jpg / webp'}
          </Typography.Text>
        </Row>
      )}
      <Row label="标题">
        <AutoComplete
          style={{ width: '100%' }}
          allowClear
          maxLength={200}
          placeholder="留空 = 只导出画面"
          value={s.title}
          options={suggestions.map((t) => ({ value: t }))}
          onChange={(v: string) => choose({ title: v ?? '' })}
          aria-label="标题"
        />
      </Row>
      <Row label="文字样式">
        <Select
          style={{ width: 220 }}
          value={s.style || undefined}
          options={(s.options?.styles ?? []).map((s) => ({ value: s.value, label: s.label }))}
          onChange={(v: string) => choose({ style: v })}
          aria-label="文字样式"
        />
      </Row>
      <Typography.Paragraph type="secondary" style={{ fontSize: 12, marginBottom: 0 }}>
        {coverNote(s.options?.fit_mode ?? 'blur', (s.options?.title_candidates ?? []).some((t) => t.trim()))}
      </Typography.Paragraph>
    </div>
  );
}

export function CoverPreview({ s }: { s: CoverState }) {
  return (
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
        padding: s.preview ? 0 : 12,
        boxSizing: 'border-box',
        border: '1px solid var(--ant-color-border, #d9d9d9)',
        borderRadius: 6,
        background: 'var(--ant-color-fill-quaternary, #f5f5f5)',
        overflow: 'hidden',
      }}
    >
      {s.preview ? (
        <img src={s.preview.data_url} alt="封面预览" style={{ width: '100%', height: '100%', objectFit: 'contain' }} />
      ) : (
        <Typography.Text type="secondary">{s.generating ? s.progress : '点「生成预览」查看效果'}</Typography.Text>
      )}
    </div>
  );
}
