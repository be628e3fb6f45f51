import { useMemo, useState } from 'react';
import { Alert, Button, Input, Table, Typography } from 'antd';
import type { BgmFileOption, FilmSubtitleOptions, Project, StoryboardShot, VariantFilmStatus } from '../../../../api/types';
import { feedback } from '../../../../lib/feedback';
import { createVariants, importVariantMusic } from '../actions';
import {
  asParams,
  capAdvice,
  charCount,
  combinations,
  cutChars,
  dimensions,
  fingerprint,
  DEFAULT_VOLUME,
  MAX_COMBOS,
  MAX_VARIANTS,
  musicName,
  NAME_MAX,
  shotOptionLabel,
  uniqueNames,
  type VariantForm,
} from '../logic';

import { Dimensions, toggle } from './Dimensions';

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

/** "批量新建": one row per dimension, the product of the ticked options, and the names they get. */
export function CreateTab({ projectId, chapterId, shots, rows, files, musicNames, subOptions, project, form, onForm, reloadFiles, onCreated }: CreateTabProps) {
  const [edits, setEdits] = useState<Record<string, string>>({});
  const [creating, setCreating] = useState(false);
  const set = (patch: Partial<VariantForm>) => onForm({ ...form, ...patch });
  const styles = useMemo(() => subOptions?.styles ?? [], [subOptions]);
  const projectBgm = project?.bgm_path?.trim() ? project.bgm_path : null;
  const projectVolume = project?.bgm_volume ?? DEFAULT_VOLUME;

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
    const path = await importVariantMusic(projectId);
    if (!path) return;
    await reloadFiles();
    onForm({ ...form, bgmFiles: toggle(form.bgmFiles, path, true) });
  };

  const create = async () => {
    if (creating) return;
    if (fresh.length > room) {
      feedback().message.error(`本章最多 ${MAX_VARIANTS} 个变体，还能新建 ${room} 个，请减少组合或先删掉不用的`);
      return;
    }
    setCreating(true);
    try {
      const made = await createVariants(
        projectId,
        chapterId,
        fresh.map((c) => ({ name: nameOf.get(c.key) ?? c.name, params: c.params, seed: c.seed })),
      );
      if (made.length > 0) {
        setEdits({});
        await onCreated(made);
      }
    } finally {
      setCreating(false);
    }
  };

  return (
    <div data-testid="variant-create">
      <Dimensions form={form} set={set} pickedFiles={pickedFiles} musicNames={musicNames} styles={styles} projectBgm={projectBgm} projectVolume={projectVolume} shotOptions={shotOptions} onImportAudio={() => void importAudio()} />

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
