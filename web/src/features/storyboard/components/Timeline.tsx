import { memo, useEffect, useRef, useState } from 'react';
import { PictureOutlined, PlusOutlined } from '@ant-design/icons';
import { contentType } from '../../../api/contentTypes';
import { features } from '../../../lib/features';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { hasImage, type Shot } from '../logic';
import { shotsDone, useChapterClips } from '../media';
import { useStoredPicture } from '../shared';

export interface TimelineProps {
  shots: readonly Shot[];
  currentId: number | null;
  onPick(id: number): void;
  onAdd(): void;
  /** A drag ended on another tile. */
  onDrop(from: number, to: number): void;
}

const Tile = memo(function Tile({
  shot,
  index,
  current,
  over,
  clip,
  done,
  onPick,
  onDragStart,
  onDragOver,
  onDrop,
  onDragEnd,
}: {
  shot: Shot;
  index: number;
  current: boolean;
  over: boolean;
  /** The shot's newest clip, shown when it has no picture. */
  clip: string | undefined;
  /** Counted as done: the tile's dot says so. */
  done: boolean;
  onPick(id: number): void;
  onDragStart(i: number): void;
  onDragOver(i: number): void;
  onDrop(i: number): void;
  onDragEnd(): void;
}) {
  const src = useStoredPicture('shot', shot.id, shot.updated_at, features.shotImages && hasImage(shot));
  const cls = ['sb-tile', current ? 'current' : '', over ? 'over' : ''].filter(Boolean).join(' ');
  return (
    <div
      className={cls}
      title={`镜 ${shot.shot_no}（可拖动排序）`}
      draggable
      data-testid="timeline-tile"
      data-shot-id={shot.id}
      onClick={() => onPick(shot.id)}
      onDragStart={(e) => {
        e.dataTransfer.effectAllowed = 'move';
        e.dataTransfer.setData('text/plain', String(shot.id));
        onDragStart(index);
      }}
      onDragOver={(e) => {
        e.preventDefault();
        onDragOver(index);
      }}
      onDrop={(e) => {
        e.preventDefault();
        onDrop(index);
      }}
      onDragEnd={onDragEnd}
    >
      {src ? (
        <img src={src} alt="" draggable={false} />
      ) : clip ? (
        <video src={clip} muted preload="metadata" playsInline draggable={false} data-testid="timeline-clip" />
      ) : (
        <div className="sb-tile-empty">
          <PictureOutlined />
          <span>镜{shot.shot_no}</span>
        </div>
      )}
      <div className="sb-tile-bar">
        {current ? <span>镜{shot.shot_no}</span> : <i className={shot.status === 'done' || done ? 'ok' : 'wait'} />}
      </div>
    </div>
  );
});

/** The strip of all shots at the bottom of the studio: choose, add and drag into order. */
export function Timeline({ shots, currentId, onPick, onAdd, onDrop }: TimelineProps) {
  // A work that does not draw its pictures gets its shots' frames from their clips.
  const drawsImages = useCurrentWorkStore((s) => contentType(s.currentProject?.content_type).hasImageGen) && features.shotImages;
  const clips = useChapterClips(shots[0]?.chapter_id ?? null, shots.map((s) => s.updated_at).join('|'), features.shotVideo && !drawsImages);
  const [from, setFrom] = useState<number | null>(null);
  const [over, setOver] = useState<number | null>(null);
  const end = () => {
    setFrom(null);
    setOver(null);
  };
  // The current tile comes into view, also when the list layout chose it far down the chapter.
  const row = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = row.current?.querySelector<HTMLElement>(`[data-shot-id="${currentId}"]`);
    el?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [currentId, shots.length]);
  const drop = (to: number) => {
    if (from !== null && from !== to) onDrop(from, to);
    end();
  };
  return (
    <div className="sb-timeline" data-testid="timeline">
      <div className="sb-timeline-head">
        <b>分镜时间线</b>
        <span className="sb-muted">点击切换聚焦</span>
        <span className="sb-timeline-done">
          已完成 {shotsDone(shots, clips, drawsImages)} / {shots.length}
        </span>
      </div>
      <div className="sb-timeline-row" ref={row}>
        {shots.map((s, i) => (
          <Tile
            key={s.id}
            shot={s}
            index={i}
            current={s.id === currentId}
            over={from !== null && over === i && from !== i}
            clip={clips.get(s.id)}
            done={!drawsImages && clips.has(s.id)}
            onPick={onPick}
            onDragStart={setFrom}
            onDragOver={setOver}
            onDrop={drop}
            onDragEnd={end}
          />
        ))}
        <button type="button" className="sb-tile sb-tile-add" title="加镜" aria-label="加镜" onClick={onAdd} data-testid="timeline-add">
          <PlusOutlined />
        </button>
      </div>
    </div>
  );
}
