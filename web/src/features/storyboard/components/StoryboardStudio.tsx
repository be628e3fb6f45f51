import { memo, useCallback, useEffect, useRef, useState } from 'react';
import { Spin } from 'antd';
import type { StoryboardViewProps } from '../../../slots/workspace';
import { isFree } from '../../../api/contentTypes';
import { features } from '../../../lib/features';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { IdeaBox } from '../creation';
import { ShotMediaPanel } from '../media';
import { useViewStore } from '../../../store/view';
import { createShot, deleteShot, saveShot, sendOrder } from '../actions';
import { useCharacters } from './useCharacters';
import { currentAfterDelete, dragShot, keepCurrent, nextShotPlace, patchShot, type ShotChanges } from '../logic';
import { useChapterShots } from '../useChapterShots';
import { CharacterColumn } from './CharacterColumn';
import { ShotEditor } from './ShotEditor';
import { StoryboardFrame } from './StoryboardFrame';
import { Timeline } from './Timeline';
import './storyboard.css';


/** The "编排" layout: one shot at a time between the characters and the timeline. */
export const StoryboardStudio = memo(function StoryboardStudio({ projectId, chapterId, artStyle }: StoryboardViewProps) {
  const project = useCurrentWorkStore((s) => s.currentProject);
  const { shots, loaded, setShots, reload: load } = useChapterShots(chapterId, 'any');
  const characters = useCharacters(projectId);
  const currentId = useViewStore((s) => s.storyboardShotId);
  const setCurrent = useViewStore((s) => s.setStoryboardShotId);
  const [mediaVersion, setMediaVersion] = useState(0);

  // Every load keeps the current shot while it is listed, else the first becomes current.
  useEffect(() => {
    if (!loaded) return;
    const keep = keepCurrent(shots, useViewStore.getState().storyboardShotId);
    if (keep !== useViewStore.getState().storyboardShotId) setCurrent(keep);
  }, [loaded, shots, setCurrent]);

  const latest = useRef(shots);
  latest.current = shots;
  const reload = useCallback(() => load(), [load]);

  const save = useCallback(
    async (id: number, changes: ShotChanges) => {
      const shot = latest.current.find((s) => s.id === id);
      if (!shot) return;
      if (await saveShot(shot, changes, { alwaysVideoPrompt: false })) setShots((list) => patchShot(list, id, changes));
    },
    [setShots],
  );

  const index = shots.findIndex((s) => s.id === currentId);
  const shot = index >= 0 ? shots[index] : null;

  const step = (dir: -1 | 1) => {
    const to = shots[index + dir];
    if (to) setCurrent(to.id);
  };
  const remove = async () => {
    if (!shot) return;
    if (!(await deleteShot(shot.id))) return;
    const next = currentAfterDelete(latest.current, shot.id);
    setShots((list) => list.filter((s) => s.id !== shot.id));
    setCurrent(next);
  };
  const add = async () => {
    const id = await createShot(projectId, chapterId, nextShotPlace(latest.current));
    if (id === null) return;
    await reload();
    setCurrent(id);
  };
  const drop = (from: number, to: number) => {
    const next = dragShot(latest.current, from, to);
    if (!next) return;
    setShots(next);
    void sendOrder(chapterId, next, reload);
  };

  return (
    <StoryboardFrame
      toolbar={{ layout: 'studio', projectId, chapterId, artStyle, shots, loaded, reload, onShotsChange: setShots, onMediaChanged: () => setMediaVersion((n) => n + 1) }}
    >
      {(openImport) => (
        <>
          <div className="sb-studio-main">
            <CharacterColumn characters={characters} speaker={shot?.speaker} />
            <div className="sb-studio-middle">
              {!loaded ? (
                <Spin className="sb-center" />
              ) : shots.length === 0 && isFree(project?.content_type) ? (
                <IdeaBox workId={projectId} chapterId={chapterId} onImport={openImport} hint="点下方时间线的「＋」手动加镜" />
              ) : (
                <ShotEditor
                  key={shot?.id ?? 'none'}
                  shot={shot}
                  characters={characters}
                  contentType={project?.content_type}
                  index={index}
                  total={shots.length}
                  save={save}
                  onPrev={() => step(-1)}
                  onNext={() => step(1)}
                  onDelete={() => void remove()}
                />
              )}
            </div>
            {features.shotImages || features.shotVideo || features.dubbing ? (
              <ShotMediaPanel shot={shot} characters={characters} shots={shots} reload={() => void reload()} mediaVersion={mediaVersion} />
            ) : null}
          </div>
          <Timeline shots={shots} currentId={currentId} onPick={setCurrent} onAdd={() => void add()} onDrop={drop} />
        </>
      )}
    </StoryboardFrame>
  );
});
