import { useMemo, useState, type ReactNode } from 'react';
import { Alert, App, Button, Checkbox, Input, InputNumber, Radio, Select, Space, Table, Tooltip, Typography } from 'antd';
import { variantApi } from '../../../../api/commands';
import { errorText, showError } from '../../../../api/errors';
import { platform } from '../../../../api/platform';
import type { BgmFileOption, FilmSubtitleOptions, Project, StoryboardShot, VariantFilmStatus } from '../../../../api/types';
import {
  asParams,
  capAdvice,
  charCount,
  combinations,
  cutChars,
  dimensions,
  fingerprint,
  DEFAULT_SECS,
  MAX_COMBOS,
  MAX_VARIANTS,
  musicName,
  NAME_MAX,
  shotOptionLabel,
  TRANSITION_SECS,
  TRANSITIONS,
  uniqueNames,
  type VariantForm,
} from '../logic';

const AUDIO_EXTENSIONS = ['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg'];

export interface CreateTabProps {
  projectId: number;
  chapterId: number;
  shots: readonly StoryboardShot[];
  rows: readonly VariantFilmStatus[];
  files: readonly BgmFileOption[];
  musicNames: ReadonlyMap<string, string>;
  subOptions: FilmSubtitleOptions | null;
  project: Project | null;
  form: VariantForm;
  onForm(f: VariantForm): void;
  reloadFiles(): Promise<unknown>;
  onCreated(created: Array<{ id: number; name: string }>): Promise<void>;
}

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

const toggle = <T,>(list: readonly T[], v: T, on: boolean) => (on ? (list.includes(v) ? [...list] : [...list, v]) : list.filter((x) => x !== v));

/** "批量新建": one row per dimension, the product of the ticked options, and the names they get. */
export function CreateTab({ projectId, chapterId, shots, rows, files, musicNames, subOptions, project, form, onForm, reloadFiles, onCreated }: CreateTabProps) {
  const { message } = App.useApp();
  const [edits, setEdits] = useState<Record<string, string>>({});
  const [creating, setCreating] = useState(false);
  const set = (patch: Partial<VariantForm>) => onForm({ ...form, ...patch });
  const styles = useMemo(() => subOptions?.styles ?? [], [subOptions]);
  const projectBgm = project?.bgm_path?.trim() ? project.bgm_path : null;
  const projectVolume = project?.bgm_volume ?? 0.3;

  const ctx = useMemo(
    () => ({ shots, musicNames, styles, projectBgmPath: files.find((f) => f.is_project_bgm)?.path ?? projectBgm }),
    [shots, musicNames, styles, files, projectBgm],
  );
  const dims = dimensions(form, ctx);
  const total = dims.reduce((t, d) => t * d.count, 1);
  const overCap = total > MAX_COMBOS;
  // Seeds are drawn when the combinations change, not on every render.
  const combos = useMemo(() => (overCap ? [] : combinations(form, ctx)), [form, ctx, overCap]);
  const comboKey = combos.map((c) => c.name).join('\n');

  const fpCtx = { projectVolume: project ? project.bgm_volume : null, subtitleBurn: subOptions?.burn ?? null, subtitleStyle: subOptions?.style ?? null };
  const existing = new Set(rows.map((r) => fingerprint(asParams(r.variant.params), fpCtx)).filter((f): f is string => f !== null));
  const planned = combos.map((c, i) => {
    const key = `${comboKey}#${i}`;
    return { ...c, key, wanted: edits[key] ?? c.name, exists: existing.has(fingerprint(c.params, fpCtx) ?? '\u0000') };
  });
  const fresh = planned.filter((c) => !c.exists);
  const finalNames = uniqueNames(
    fresh.map((c) => c.wanted),
    rows.map((r) => r.variant.name),
  );
  const nameOf = new Map(fresh.map((c, i) => [c.key, finalNames[i]]));
  const room = Math.max(0, MAX_VARIANTS - rows.length);
  const beyondRoom = fresh.length > room;

  const pickedFiles = files
    .filter((f) => !f.is_project_bgm)
    .sort((a, b) => musicName(musicNames, a.path).localeCompare(musicName(musicNames, b.path), 'zh', { numeric: true }));
  const shotOptions = shots.map((s, i) => ({ value: s.id, label: shotOptionLabel(s, i) }));

  const importAudio = async () => {
    try {
      const picked = await platform.openDialog({ filters: [{ name: '音频', extensions: AUDIO_EXTENSIONS }] });
      const src = Array.isArray(picked) ? picked[0] : picked;
      if (!src) return;
      const path = await variantApi.importVariantBgm(projectId, src);
      await reloadFiles();
      onForm({ ...form, bgmFiles: toggle(form.bgmFiles, path, true) });
      message.success('音频已导入（不会改作品自己的背景音乐）');
    } catch (e) {
      showError(e);
    }
  };

  const create = async () => {
    if (creating) return;
    if (fresh.length > room) {
      message.error(`本章最多 ${MAX_VARIANTS} 个变体，还能新建 ${room} 个，请减少组合或先删掉不用的`);
      return;
    }
    setCreating(true);
    const made: Array<{ id: number; name: string }> = [];
    try {
      for (const c of fresh) {
        const name = nameOf.get(c.key) ?? c.name;
        try {
          const v = await variantApi.createFilmVariant({
            project_id: projectId,
            chapter_id: chapterId,
            name,
            params: c.params,
            ...(c.seed !== undefined ? { seed: c.seed } : {}),
          });
          made.push({ id: v.id, name: v.name });
        } catch (e) {
          message.error(`${made.length > 0 ? `已建 ${made.length} 个，` : ''}第 ${made.length + 1} 个没建成：${errorText(e)}`, 8);
          break;
        }
      }
      if (made.length > 0) {
        message.success(`已新建 ${made.length} 个变体并加入渲染队列`);
        setEdits({});
        await onCreated(made);
      }
    } finally {
      setCreating(false);
    }
  };

  return (
    <div data-testid="variant-create">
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
            <Button size="small" onClick={() => void importAudio()}>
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
          options={shotOptions}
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
            options={shotOptions}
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

      <div data-testid="variant-count" style={{ marginBottom: 8 }}>
        <Typography.Text type={overCap ? 'danger' : undefined}>
          组合数：{dims.map((d) => d.count).join(' × ')} = <b>{total}</b> / 上限 {MAX_COMBOS}
          {overCap ? ` ${capAdvice(dims)}` : ''}
        </Typography.Text>
      </div>

      {!overCap ? (
        <Table
          size="small"
          rowKey="key"
          dataSource={planned}
          pagination={false}
          scroll={{ y: 260 }}
          columns={[
            { title: '#', width: 48, render: (_, __, i) => i + 1 },
            {
              title: '名称（可改）',
              render: (_, c) =>
                c.exists ? (
                  <Typography.Text type="secondary">{c.name}</Typography.Text>
                ) : (
                  <Input
                    size="small"
                    value={c.wanted}
                    count={{ max: NAME_MAX, strategy: charCount, exceedFormatter: (v, { max }) => cutChars(v, max) }}
                    onChange={(e) => setEdits((m) => ({ ...m, [c.key]: e.target.value }))}
                    aria-label="变体名"
                  />
                ),
            },
            {
              title: '说明',
              width: 200,
              render: (_, c) => {
                if (c.exists) return <Typography.Text type="secondary">已存在，不重复建</Typography.Text>;
                const name = nameOf.get(c.key);
                const notes: string[] = [];
                if (name !== undefined && name !== c.wanted) notes.push(`将建为「${name}」`);
                if (c.seed !== undefined) notes.push(`种子 ${c.seed}`);
                return notes.join('  ');
              },
            },
          ]}
        />
      ) : null}

      {beyondRoom ? <Alert type="warning" showIcon style={{ marginTop: 8 }} title={`本章最多 ${MAX_VARIANTS} 个变体，还能新建 ${room} 个`} /> : null}

      <div style={{ marginTop: 12 }}>
        <Button type="primary" loading={creating} disabled={overCap || fresh.length === 0 || beyondRoom} onClick={() => void create()}>
          生成 {fresh.length} 个变体并加入队列
        </Button>
      </div>
    </div>
  );
}
