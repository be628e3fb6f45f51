import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Empty, Spin } from 'antd';
import { features } from '../../../lib/features';
import { isFree } from '../../../api/contentTypes';
import { useActiveJobsStore } from '../../../store/activeJobs';
import { useBackgroundStoryboardStore } from '../../../store/storyboardSplit';
import { IdeaBox } from '../creation';
import { FilmStrip, useChapterFilm } from '../film';
import { ShotImageRow } from '../images';
import { shotHasImage } from '../images/logic';
import { canDub, ShotDubPanel, ShotVideoPanel, useVoices, voiceSummary } from '../media';
import type { StoryboardViewProps } from '../../../slots/workspace';
import { storyboardSlots } from '../../../slots/storyboard';
import { visualKinds } from '../../../api/contentTypes';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { useViewStore } from '../../../store/view';
import { createShot, deleteShot, saveShot, sendOrder } from '../actions';
import { useCharacters } from './useCharacters';
import { useCurrentShotOnScroll } from './useCurrentShotOnScroll';
import { fieldSwitches, moveShot, patchShot, type Shot, type ShotChanges } from '../logic';
import { useChapterShots } from '../useChapterShots';
import { CardBuilder } from './cardBuilder';
import { ShotCard } from './ShotCard';
import { StoryboardFrame } from './StoryboardFrame';
import './storyboard.css';

/** A card is built when its turn comes near the view and stays built, so long chapters open and scroll at once. */
function LazyCard({ builder, cardId, children }: { builder: CardBuilder; cardId: number; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const el = box.current;
    if (shown || !el) return;
    // An urgent update, not a transition: a card's render held open across frames
    // kept a click in the list's dialogs (a tab of the import) from taking effect.
    builder.add(el, () => setShown(true));
    return () => builder.remove(el);
  }, [builder, shown]);
  return (
    <div ref={box} data-card-id={cardId} className={shown ? 'sb-lazy' : 'sb-lazy sb-lazy-off'}>
      {shown ? children : null}
    </div>
  );
}

/** The "列表" layout: the chapter's shots as a column of editable cards under the chapter toolbar. */
export const StoryboardList = memo(function StoryboardList({ projectId, chapterId, artStyle }: StoryboardViewProps) {
  const project = useCurrentWorkStore((s) => s.currentProject);
  const type = project?.content_type;
  const { story } = fieldSwitches(type);
  const kinds = useMemo(() => visualKinds(type), [type]);
  const { shots, loaded, setShots, reload } = useChapterShots(chapterId, 'image');
  const film = useChapterFilm(chapterId);
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const [builder] = useState(() => new CardBuilder());
  useEffect(() => {
    builder.setRoot(scroller);
    return () => builder.dispose();
  }, [builder, scroller]);
  const splitting = useBackgroundStoryboardStore((s) => s.generatingChapterId === chapterId);
  const chapterJob = useActiveJobsStore((s) => ['img', 'vid', 'aud'].some((k) => `${k}:${chapterId}` in s.active));
  const onShotChange = useCallback((shot: Shot) => setShots((list) => list.map((s) => (s.id === shot.id ? shot : s))), [setShots]);
  const reloadNow = useCallback(() => void reload(), [reload]);
  const videoJob = useActiveJobsStore((s) => `vid:${chapterId}` in s.active);
  const imageJob = useActiveJobsStore((s) => `img:${chapterId}` in s.active);
  // Busy shot panels hold the chapter jobs back; the counts never drop below zero.
  const [busyVideos, setBusyVideos] = useState(0);
  const onVideoBusy = useCallback((busy: boolean) => setBusyVideos((n) => Math.max(0, n + (busy ? 1 : -1))), []);
  const [busyAudios, setBusyAudios] = useState(0);
  const onAudioBusy = useCallback((busy: boolean) => setBusyAudios((n) => Math.max(0, n + (busy ? 1 : -1))), []);
  const audioJob = useActiveJobsStore((s) => `aud:${chapterId}` in s.active);
  const [audioVersion, setAudioVersion] = useState(0);
  // Who speaks each shot: the work's characters with their voices, the narrator and the catalogue.
  const { narrator, voices } = useVoices();
  const people = useCharacters(projectId, features.dubbing);

  // Saves read the newest local shots, not the ones of the render that made the handler.
  const current = useRef(shots);
  current.current = shots;
  const dirty = useRef(new Set<number>());

  const onPatch = useCallback(
    (id: number, changes: ShotChanges) => {
      dirty.current.add(id);
      setShots((list) => patchShot(list, id, changes));
    },
    [setShots],
  );
  // A compliance suggestion goes in like typing: stored when the field is left.
  const onFill = useCallback((id: number, fields: Record<string, string>) => onPatch(id, fields as ShotChanges), [onPatch]);
  const ShotRequests = storyboardSlots.ShotRequests;
  const onSave = useCallback((id: number, changes?: ShotChanges) => {
    // A field left without a change sends nothing.
    if (!changes && !dirty.current.has(id)) return;
    dirty.current.delete(id);
    const shot = current.current.find((s) => s.id === id);
    if (shot) void saveShot(shot, changes ?? {}, { alwaysVideoPrompt: true });
  }, []);
  const onMove = useCallback(
    (index: number, dir: -1 | 1) => {
      const next = moveShot(current.current, index, dir);
      if (!next) return;
      setShots(next);
      void sendOrder(chapterId, next, reload);
    },
    [chapterId, reload, setShots],
  );
  const onDelete = useCallback(
    async (id: number) => {
      if (await deleteShot(id)) setShots((list) => list.filter((s) => s.id !== id));
    },
    [setShots],
  );
  const onAdd = async () => {
    if ((await createShot(projectId, chapterId, null)) !== null) await reload();
  };

  // After the first load the card of the view store's shot comes to the top.
  const placed = useRef(false);
  useLayoutEffect(() => {
    if (placed.current || !loaded || !scroller || shots.length === 0) return;
    placed.current = true;
    const want = useViewStore.getState().storyboardShotId;
    const card = want === null ? null : scroller.querySelector<HTMLElement>(`[data-card-id="${want}"]`);
    if (card) scroller.scrollTop = card.offsetTop;
  }, [loaded, scroller, shots.length]);

  const onScroll = useCurrentShotOnScroll(scroller, builder);

  // The cards are built again only when the shots change, not when the page around them renders.
  const cardList = useMemo(
    () =>
      shots.map((shot: Shot, i) => (
        <LazyCard key={shot.id} builder={builder} cardId={shot.id}>
          <ShotCard
            shot={shot}
            index={i}
            count={shots.length}
            story={story}
            kinds={kinds}
            onPatch={onPatch}
            onSave={onSave}
            onMove={onMove}
            onDelete={onDelete}
            mediaRows={
              features.shotVideo && shotHasImage(shot) ? (
                <ShotVideoPanel
                  shotId={shot.id}
                  prompt={[shot.image_prompt, shot.action]
                    .map((v) => (typeof v === 'string' ? v.trim() : ''))
                    .filter(Boolean)
                    .join('，')}
                  disabled={videoJob || imageJob || splitting}
                  onBusy={onVideoBusy}
                />
              ) : undefined
            }
            dubRow={
              features.dubbing ? (
                <ShotDubPanel
                  shotId={shot.id}
                  refreshKey={audioVersion}
                  canSynthesise={canDub(shot)}
                  disabled={audioJob || imageJob || splitting}
                  onBusy={onAudioBusy}
                  summary={voiceSummary(shot, people, narrator, voices)}
                />
              ) : undefined
            }
            imageRow={
              features.shotImages ? (
                <ShotImageRow shot={shot} onShotChange={(s) => onShotChange(s as Shot)} onReload={reloadNow} disabled={chapterJob || splitting} />
              ) : undefined
            }
          />
        </LazyCard>
      )),
    [shots, builder, story, kinds, onPatch, onSave, onMove, onDelete, onShotChange, reloadNow, chapterJob, splitting, videoJob, imageJob, onVideoBusy, audioJob, audioVersion, onAudioBusy, people, narrator, voices],
  );

  const body = (openImport: () => void): ReactNode => {
    if (!loaded) return <Spin className="sb-center" />;
    if (shots.length > 0) return cardList;
    return isFree(type) ? (
      <IdeaBox workId={projectId} chapterId={chapterId} onImport={openImport} hint="点上方「手动加镜」" />
    ) : (
      <Empty className="sb-center" description="本章还没有分镜，点「AI 生成分镜」从正文拆解" />
    );
  };

  return (
    <StoryboardFrame
      toolbar={{ layout: 'list', projectId, chapterId, artStyle, shots, loaded, reload, onShotsChange: setShots, onAdd, busyVideos, busyAudios, onAudioImported: () => setAudioVersion((n) => n + 1), film }}
    >
      {(openImport) => (
        <>
          {features.films ? <FilmStrip chapterId={chapterId} film={film} /> : null}
          <div className="sb-list-scroll" ref={setScroller} onScroll={onScroll} data-testid="shot-list">
            {body(openImport)}
          </div>
          {ShotRequests ? <ShotRequests shots={shots} loaded={loaded} list={scroller} patch={onFill} /> : null}
        </>
      )}
    </StoryboardFrame>
  );
});
