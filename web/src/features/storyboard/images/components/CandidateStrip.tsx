// A shot's image candidates: choose the current one, remove the others.
import '../images.css';
import { useEffect, useReducer, type ReactNode } from 'react';
import { Button, Typography } from 'antd';
import { errorText } from '../../../../api/errors';
import type { StoryboardShot } from '../../../../api/types';
import { useLatestRequest } from '../../../../hooks/useLatestRequest';
import { features } from '../../../../lib/features';
import { asShotImages, candidateStripReducer, candidateStripState, thumbHeight, VISIBLE_CANDIDATES, type ShotImage } from '../logic';
import { ThumbTile } from './ThumbTile';
import { chooseCandidate, deleteCandidate, listCandidates } from '../actions';

export interface CandidateStripProps {
  shotId: number;
  /** The shot's current image path; a change reloads the list. */
  currentPath: string | null | undefined;
  /** Bumped by the host when it knows candidates changed (a new image, an import). */
  refreshKey?: number | string;
  /** Receives the shot after the current image changed or a candidate was removed. */
  onShotChange(shot: StoryboardShot): void;
  disabled?: boolean;
  layout?: 'strip' | 'wrap';
  thumbWidth?: number;
  /** Extra element at the right of the header. */
  extra?: ReactNode;
}

export function CandidateStrip(props: CandidateStripProps) {
  return features.shotImages ? <CandidateStripBody {...props} /> : null;
}

function CandidateStripBody({ shotId, currentPath, refreshKey, onShotChange, disabled, layout = 'strip', thumbWidth = 54, extra }: CandidateStripProps) {
  const latest = useLatestRequest();
  const [s, dispatch] = useReducer(candidateStripReducer, shotId, candidateStripState);
  if (s.shotId !== shotId) dispatch({ type: 'shot', shotId });
  const { images, error, loading, expanded, busyId, reloads } = s;

  useEffect(() => {
    dispatch({ type: 'set', fields: { loading: true } });
    latest(
      listCandidates(shotId),
      (list) => dispatch({ type: 'loaded', images: asShotImages(list) }),
      (e) => dispatch({ type: 'failed', error: errorText(e) }),
    );
  }, [shotId, refreshKey, currentPath, reloads, latest]);

  const reload = () => dispatch({ type: 'reload' });
  const setBusyId = (id: number | null) => dispatch({ type: 'set', fields: { busyId: id } });

  const choose = async (img: ShotImage) => {
    if (disabled || busyId !== null || img.path === currentPath) return;
    setBusyId(img.id);
    const shot = await chooseCandidate(shotId, img.id);
    if (shot) onShotChange(shot);
    else reload();
    setBusyId(null);
  };
  const remove = async (img: ShotImage) => {
    if (busyId !== null) return;
    setBusyId(img.id);
    const shot = await deleteCandidate(img.id);
    if (shot) onShotChange(shot);
    if (shot !== false) reload();
    setBusyId(null);
  };

  const shown = images ? (expanded ? images : images.slice(0, VISIBLE_CANDIDATES)) : [];
  const rest = images ? images.length - shown.length : 0;
  let body: ReactNode;
  if (loading && !images) body = <Typography.Text type="secondary">加载中…</Typography.Text>;
  else if (error && !images) body = <Typography.Text type="danger">{error}</Typography.Text>;
  else if (images && images.length === 0) body = <Typography.Text type="secondary">暂无候选图：出图或导入自有图后会出现在这里</Typography.Text>;
  else
    body = (
      <div className={layout === 'wrap' ? 'sb-cands sb-cands-wrap' : 'sb-cands'}>
        {shown.map((img) => (
          <ThumbTile
            key={img.id}
            image={img}
            width={thumbWidth}
            current={!!currentPath && img.path === currentPath}
            busy={busyId === img.id}
            onChoose={() => void choose(img)}
            onDelete={() => void remove(img)}
          />
        ))}
        {rest > 0 ? (
          <Button type="dashed" className="sb-cands-more" style={{ width: thumbWidth, height: thumbHeight(thumbWidth) }} onClick={() => dispatch({ type: 'set', fields: { expanded: true } })}>
            <span>更多</span>
            <span>{rest}</span>
          </Button>
        ) : null}
      </div>
    );

  return (
    <div className="sb-cand-strip" aria-label="候选图">
      <div className="sb-cand-head">
        <span>{images ? `候选图（${images.length}）` : '候选图'}</span>
        <Typography.Text type="secondary" style={{ fontSize: 12 }}>
          点击缩略图设为当前图
        </Typography.Text>
        <span style={{ marginLeft: 'auto' }}>{extra}</span>
      </div>
      {body}
    </div>
  );
}
