import { useEffect, useRef, useState } from 'react';
import { Button, Select, Space, Switch, Table, Typography, theme } from 'antd';
import type { VariantFilmStatus } from '../../../../api/types';
import { useMediaSrc } from '../durations';
import { asParams, describe, type DescribeContext } from '../logic';

export interface CompareTabProps {
  rows: readonly VariantFilmStatus[];
  chosen: number[];
  onChosen(ids: number[]): void;
  describeCtx: DescribeContext;
  durations: Record<string, number>;
}

const DRIFT = 0.15;

function Player({ path, name, bind }: { path: string; name: string; bind(v: HTMLVideoElement | null): void }) {
  const src = useMediaSrc(path);
  return (
    <div style={{ width: 200 }}>
      <video ref={bind} src={src ?? undefined} controls preload="auto" style={{ width: 200, aspectRatio: '9 / 16', background: '#000', display: 'block' }} data-testid="compare-player" />
      <div style={{ textAlign: 'center', marginTop: 4 }}>{name}</div>
    </div>
  );
}

/** Two to four finished variants side by side, played in step, with their differences. */
export function CompareTab({ rows, chosen, onChosen, describeCtx, durations }: CompareTabProps) {
  const { token } = theme.useToken();
  const [sync, setSync] = useState(true);
  const players = useRef(new Map<number, HTMLVideoElement>());
  const finished = rows.filter((r) => r.latest_done?.result_path);
  const picked = chosen.map((id) => finished.find((r) => r.variant.id === id)).filter((r): r is VariantFilmStatus => !!r);
  const ready = picked.length >= 2;
  const ids = picked.map((r) => r.variant.id);
  const idsKey = ids.join(',');
  const durationOf = (r: VariantFilmStatus) => (r.latest_done?.result_path ? durations[r.latest_done.result_path] : undefined);

  const videos = () => ids.map((id) => players.current.get(id)).filter((v): v is HTMLVideoElement => !!v);
  const limit = (v: HTMLVideoElement) => (Number.isFinite(v.duration) ? v.duration : Infinity);

  useEffect(() => {
    if (!sync || !ready) return;
    const t = setInterval(() => {
      const [first, ...others] = idsKey.split(',').map((id) => players.current.get(Number(id)));
      if (!first || first.paused) return;
      for (const v of others) {
        if (!v || v.ended) continue;
        if (first.currentTime > limit(v)) continue;
        if (Math.abs(v.currentTime - first.currentTime) > DRIFT) v.currentTime = first.currentTime;
      }
    }, 250);
    return () => clearInterval(t);
  }, [sync, ready, idsKey]);

  const playAll = () => {
    const list = videos();
    const at = list[0]?.currentTime ?? 0;
    for (const v of list) {
      v.currentTime = Math.min(at, limit(v));
      void v.play().catch(() => {});
    }
  };
  const pauseAll = () => videos().forEach((v) => v.pause());
  const rewindAll = () =>
    videos().forEach((v) => {
      v.pause();
      v.currentTime = 0;
    });

  const described = picked.map((r) => {
    const params = asParams(r.variant.params);
    const rowsOf = params ? describe(params, r.variant.seed, describeCtx) : [];
    const d = durationOf(r);
    return [...rowsOf, { label: '时长', value: d !== undefined ? `${d.toFixed(2)}s` : '—' }];
  });
  const labels = described[0]?.map((d) => d.label) ?? [];
  const table = labels.map((label, i) => {
    const values = described.map((rowsOf) => rowsOf.find((d) => d.label === label)?.value ?? '—');
    return { key: label, label, values, differs: new Set(values).size > 1, i };
  });

  return (
    <div data-testid="variant-compare">
      <Space wrap style={{ marginBottom: 12 }}>
        <span>选 2–4 个已有成片的变体</span>
        <Select
          mode="multiple"
          style={{ minWidth: 360 }}
          value={ids}
          options={finished.map((r) => ({ value: r.variant.id, label: r.variant.name }))}
          onChange={(v: number[]) => onChosen(v.slice(0, 4))}
          aria-label="对比的变体"
        />
        <span>
          <Switch size="small" checked={sync} onChange={setSync} /> 同步播放
        </span>
        <Button size="small" disabled={!sync || !ready} onClick={playAll}>
          ▶ 同步播放
        </Button>
        <Button size="small" disabled={!sync || !ready} onClick={pauseAll}>
          ⏸ 全部暂停
        </Button>
        <Button size="small" disabled={!sync || !ready} onClick={rewindAll}>
          ⏮ 回到开头
        </Button>
      </Space>
      {!ready ? (
        <Typography.Text type="secondary">{finished.length < 2 ? '至少要有 2 个已完成成片的变体' : '请选 2–4 个变体'}</Typography.Text>
      ) : (
        <>
          <Space align="start" size={16} wrap style={{ marginBottom: 12 }}>
            {picked.map((r) => (
              <Player
                key={r.variant.id}
                path={r.latest_done?.result_path ?? ''}
                name={r.variant.name}
                bind={(v) => {
                  if (v) players.current.set(r.variant.id, v);
                  else players.current.delete(r.variant.id);
                }}
              />
            ))}
          </Space>
          <Table
            size="small"
            pagination={false}
            dataSource={table}
            rowClassName={(r) => (r.differs ? 'variant-differs' : '')}
            onRow={(r) => ({ style: r.differs ? { color: token.colorPrimary, fontWeight: 500 } : undefined })}
            columns={[
              { title: '', dataIndex: 'label', width: 96 },
              ...picked.map((r, i) => ({ title: r.variant.name, key: String(r.variant.id), render: (_: unknown, row: (typeof table)[number]) => row.values[i] })),
            ]}
          />
        </>
      )}
    </div>
  );
}
