// The rows of "批量新建" that choose each dimension's options: music with its
// volume, subtitles, transitions with their lengths, the opening shot and
// the shuffled shots with their seed count.
import type { ReactNode } from 'react';
import { Button, Checkbox, InputNumber, Radio, Select, Space, Tooltip, Typography } from 'antd';
import { platform } from '../../../../api/platform';
import type { BgmFileOption, ValueLabel } from '../../../../api/types';
import { DEFAULT_SECS, musicName, TRANSITION_SECS, TRANSITIONS, type VariantForm } from '../logic';

function Row({ label, children, note }: { label: string; children: ReactNode; note?: ReactNode }) {
  return (
    <div className="variant-dim" style={{ display: 'flex', gap: 8, marginBottom: 12 }}>
      <div style={{ width: 72, flex: 'none', fontWeight: 500 }}>{label}</div>
      <div style={{ flex: 1 }}>
        {children}
        {note ? (
          <div>
            <Typography.Text type="secondary" style={{ fontSize: 12 }}>
              {note}
            </Typography.Text>
          </div>
        ) : null}
      </div>
    </div>
  );
}

export const toggle = <T,>(list: readonly T[], v: T, on: boolean) => (on ? (list.includes(v) ? [...list] : [...list, v]) : list.filter((x) => x !== v));

export interface DimensionsProps {
  form: VariantForm;
  set(patch: Partial<VariantForm>): void;
  pickedFiles: readonly BgmFileOption[];
  musicNames: ReadonlyMap<string, string>;
  styles: readonly ValueLabel[];
  projectBgm: string | null;
  projectVolume: number;
  shotOptions: ReadonlyArray<{ value: number; label: string }>;
  onImportAudio(): void;
}

export function Dimensions({ form, set, pickedFiles, musicNames, styles, projectBgm, projectVolume, shotOptions, onImportAudio }: DimensionsProps) {
  return (
    <>
      <Row label="背景音乐" note="对「不要 BGM」无效">
        <Space wrap>
          <Checkbox checked={form.bgmInherit} onChange={(e) => set({ bgmInherit: e.target.checked })}>
            沿用作品 BGM{projectBgm ? '' : '（作品未设置，等于不要）'}
          </Checkbox>
          <Checkbox checked={form.bgmNone} onChange={(e) => set({ bgmNone: e.target.checked })}>
            不要 BGM
          </Checkbox>
          {pickedFiles.map((f) => (
            <Tooltip key={f.path} title={f.name || f.path}>
              <Checkbox checked={form.bgmFiles.includes(f.path)} onChange={(e) => set({ bgmFiles: toggle(form.bgmFiles, f.path, e.target.checked) })}>
                {musicName(musicNames, f.path)}
              </Checkbox>
            </Tooltip>
          ))}
          {platform.hasFileDialogs() ? (
            <Button size="small" onClick={onImportAudio}>
              导入音频…
            </Button>
          ) : null}
        </Space>
        <div style={{ marginTop: 6 }}>
          <Radio.Group
            value={form.volumeMode}
            onChange={(e) => set(e.target.value === 'project' ? { volumeMode: 'project', volume: projectVolume } : { volumeMode: 'custom' })}
          >
            <Radio value="project">沿用作品音量（{projectVolume.toFixed(2)}）</Radio>
            <Radio value="custom">自定</Radio>
          </Radio.Group>
          <InputNumber
            size="small"
            min={0}
            max={1}
            step={0.05}
            value={form.volume}
            disabled={form.volumeMode !== 'custom'}
            onChange={(v) => typeof v === 'number' && set({ volume: v })}
            aria-label="音量"
          />
        </div>
      </Row>
      <Row label="字幕" note="都不勾 = 沿用全局设置">
        <Space wrap>
          <Checkbox checked={form.subOff} onChange={(e) => set({ subOff: e.target.checked })}>
            关闭
          </Checkbox>
          {styles.map((s) => (
            <Checkbox key={s.value} checked={form.subStyles.includes(s.value)} onChange={(e) => set({ subStyles: toggle(form.subStyles, s.value, e.target.checked) })}>
              {s.label}
            </Checkbox>
          ))}
        </Space>
      </Row>
      <Row label="转场" note={`都不勾 = 叠化 ${DEFAULT_SECS} 秒；转场长过最短一镜时会自动缩短并提示`}>
        <Space wrap>
          {TRANSITIONS.map((t) => (
            <Checkbox key={t.value} checked={form.transitions.includes(t.value)} onChange={(e) => set({ transitions: toggle(form.transitions, t.value, e.target.checked) })}>
              {t.label}
            </Checkbox>
          ))}
        </Space>
        <div style={{ marginTop: 6 }}>
          <span style={{ marginRight: 8 }}>时长</span>
          {TRANSITION_SECS.map((s) => (
            <Checkbox key={s} checked={form.transitionSecs.includes(s)} onChange={(e) => set({ transitionSecs: toggle(form.transitionSecs, s, e.target.checked) })}>
              {s} 秒
            </Checkbox>
          ))}
        </div>
      </Row>
      <Row label="开场镜" note="指定的镜头放到第一个，其余顺序不变">
        <Select
          allowClear
          placeholder="不指定"
          style={{ width: 260 }}
          value={form.opening ?? undefined}
          options={[...shotOptions]}
          onChange={(v: number | undefined) => set({ opening: v ?? null })}
          aria-label="开场镜"
        />
      </Row>
      <Row label="乱序" note="每个种子一种顺序；没选的镜头位置不变">
        <Space wrap>
          <Select
            mode="multiple"
            allowClear
            placeholder="可乱序镜头（不选 = 不乱序）"
            style={{ minWidth: 320 }}
            value={form.shuffle}
            options={[...shotOptions]}
            onChange={(v: number[]) => set({ shuffle: v })}
            aria-label="乱序"
          />
          <span>种子数</span>
          <InputNumber
            size="small"
            min={1}
            max={12}
            precision={0}
            value={form.seeds}
            disabled={form.shuffle.length === 0}
            onChange={(v) => typeof v === 'number' && set({ seeds: Math.min(12, Math.max(1, Math.round(v))) })}
            aria-label="种子数"
          />
        </Space>
      </Row>

    </>
  );
}
