// One candidate: its thumbnail, read once it comes near the visible area.
import { useEffect, useRef, useState } from 'react';
import { Popconfirm, Tag, Tooltip } from 'antd';
import { CloseOutlined, FileExclamationOutlined, PictureOutlined } from '@ant-design/icons';
import { normalizeError } from '../../../../api/errors';
import { cachedThumbnail, readThumbnail } from '../thumbCache';
import { snapshotText, sourceTag, thumbHeight, type ShotImage } from '../logic';

type State = { kind: 'idle' } | { kind: 'ready'; url: string } | { kind: 'missing' } | { kind: 'nothumb' };

export function ThumbTile(props: {
  image: ShotImage;
  current: boolean;
  busy: boolean;
  width: number;
  onChoose(): void;
  onDelete(): void;
}) {
  const { image, width } = props;
  const ref = useRef<HTMLDivElement>(null);
  const [state, setState] = useState<State>(() => {
    const hit = cachedThumbnail(image.id);
    return hit ? { kind: 'ready', url: hit } : { kind: 'idle' };
  });
  const [near, setNear] = useState(false);

  useEffect(() => {
    if (state.kind !== 'idle') return;
    const el = ref.current;
    if (!el || typeof IntersectionObserver === 'undefined') {
      setNear(true);
      return;
    }
    const io = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          io.disconnect();
          setNear(true);
        }
      },
      { rootMargin: '120px' },
    );
    io.observe(el);
    return () => io.disconnect();
  }, [state.kind]);

  useEffect(() => {
    if (!near) return;
    let gone = false;
    readThumbnail(image.id).then(
      (url) => !gone && setState({ kind: 'ready', url }),
      (e) => !gone && setState({ kind: normalizeError(e).code === 'NOT_FOUND' ? 'missing' : 'nothumb' }),
    );
    return () => {
      gone = true;
    };
  }, [near, image.id]);

  const src = sourceTag(image.source);
  const tip = (
    <div style={{ maxWidth: 320, fontSize: 12 }}>
      <div>{`来源：${src.text}`}</div>
      <div>{`时间：${image.created_at}`}</div>
      {image.seed !== null && image.seed !== undefined ? <div>{`seed：${image.seed}`}</div> : null}
      {image.prompt_snapshot ? (
        <>
          <div>{`提示词快照：${snapshotText(image.prompt_snapshot)}`}</div>
          <div style={{ opacity: 0.7 }}>注：早期候选的快照是分镜原始出图提示词，不一定是当时提交的完整提示词。</div>
        </>
      ) : null}
      {state.kind === 'missing' ? <div>该候选的图片文件已丢失</div> : null}
      {state.kind === 'nothumb' ? <div>图片文件仍在，但未生成缩略图（多为像素过大，为控制内存不解码预览）；仍可设为当前图</div> : null}
    </div>
  );
  const height = thumbHeight(width);
  return (
    <Tooltip title={tip} mouseEnterDelay={0.3}>
      <div
        ref={ref}
        className={`sb-thumb${props.current ? ' sb-thumb-current' : ''}`}
        style={{ width, height, opacity: props.busy ? 0.5 : 1 }}
        role="button"
        aria-label={props.current ? '当前图' : '设为当前图'}
        onClick={props.onChoose}
      >
        {state.kind === 'ready' ? (
          <img src={state.url} alt="" draggable={false} />
        ) : state.kind === 'missing' ? (
          <div className="sb-thumb-note">
            <FileExclamationOutlined />
            <span>文件已丢失</span>
          </div>
        ) : state.kind === 'nothumb' ? (
          <div className="sb-thumb-note">
            <PictureOutlined />
            <span>无缩略图</span>
            <span>图片过大</span>
          </div>
        ) : (
          <div className="sb-thumb-note">{near ? '加载' : null}</div>
        )}
        {props.current ? <span className="sb-thumb-badge">当前</span> : null}
        <Tag color={src.color} className="sb-thumb-source">
          {src.tag}
        </Tag>
        {/* Clicks inside the confirmation travel up the component tree too: keep them from choosing the tile. */}
        <span onClick={(e) => e.stopPropagation()}>
          <Popconfirm
            title="删除这张候选图？"
            description={<div style={{ maxWidth: 280 }}>删除后候选从列表移除（文件保留在磁盘）；若这是当前图，将自动回退到上一张，没有则该镜变为无图。</div>}
            okText="删除"
            okButtonProps={{ danger: true }}
            cancelText="取消"
            onConfirm={props.onDelete}
          >
            <button type="button" className="sb-thumb-delete" title="删除候选图">
              <CloseOutlined />
            </button>
          </Popconfirm>
        </span>
      </div>
    </Tooltip>
  );
}
