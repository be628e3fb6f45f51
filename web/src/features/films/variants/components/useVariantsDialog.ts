// The variants dialog's state and its reads: the list kept fresh while
// renders run, when the window comes back and when a render ends, and the
// music files, subtitle options and work the creation needs.
import { useCallback, useEffect, useReducer, useRef } from 'react';
import type { StoryboardShot, VariantFilmStatus } from '../../../../api/types';
import { feedback } from '../../../../lib/feedback';
import { ensureListening, runInOrder, useVariantStore } from '../../store';
import { bgmFiles, cancelVariant, deleteVariant, listVariants, projectOf, pruneVariantShots, renameVariant, subtitleOptions } from '../actions';
import { asParams, DEFAULT_VOLUME, dialogReducer, displayedState, emptyForm, formFromParams, initialDialog } from '../logic';

export function useVariantsDialog(projectId: number, chapterId: number, shots: readonly StoryboardShot[]) {
  const inflight = useVariantStore((s) => s.inflight);
  const finished = useVariantStore((s) => s.finished);
  const [s, dispatch] = useReducer(dialogReducer, undefined, initialDialog);

  const lastRefresh = useRef(0);
  const refresh = useCallback(async () => {
    lastRefresh.current = Date.now();
    const r = await listVariants(chapterId);
    dispatch('rows' in r ? { type: 'rows', rows: r.rows } : { type: 'set', fields: { listError: r.error } });
  }, [chapterId]);

  const loadFiles = useCallback(() => bgmFiles(projectId).then((files) => dispatch({ type: 'set', fields: { files } })), [projectId]);

  useEffect(() => {
    void ensureListening();
    let gone = false;
    void Promise.all([refresh(), loadFiles(), subtitleOptions(projectId).then((o) => !gone && o && dispatch({ type: 'set', fields: { subOptions: o } }))]).then(
      () => !gone && dispatch({ type: 'loaded' }),
    );
    void projectOf(projectId).then((project) => !gone && project && dispatch({ type: 'project', project }));
    return () => {
      gone = true;
    };
  }, [projectId, refresh, loadFiles]);

  // Every render that ended (here or in another window's view of this store) changes the list.
  const firstFinished = useRef(finished);
  useEffect(() => {
    if (finished !== firstFinished.current) void refresh();
  }, [finished, refresh]);

  const soon = useCallback(() => {
    if (Date.now() - lastRefresh.current >= 1000) void refresh();
  }, [refresh]);
  useEffect(() => {
    const onVisible = () => document.visibilityState === 'visible' && soon();
    window.addEventListener('focus', soon);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.removeEventListener('focus', soon);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [soon]);

  const busy = s.rows.some((r) => r.queue_state !== 'idle') || Object.keys(inflight).length > 0;
  useEffect(() => {
    if (!busy) return;
    const t = setInterval(() => void refresh(), 1500);
    return () => clearInterval(t);
  }, [busy, refresh]);

  const stateOf = (r: VariantFilmStatus) => displayedState(r, !!inflight[r.variant.id]);
  const after = (work: Promise<unknown>) => void work.then(refresh);

  const ops = {
    cancel: (id: number) => after(cancelVariant(id)),
    remove: (r: VariantFilmStatus) => deleteVariant(r).then(refresh),
    pruneShots: (r: VariantFilmStatus) => after(pruneVariantShots(r, shots)),
    copyParams: (r: VariantFilmStatus) => {
      const params = asParams(r.variant.params);
      if (!params) return;
      const { form, dropped } = formFromParams(params, shots, emptyForm(s.project?.bgm_volume ?? DEFAULT_VOLUME));
      dispatch({ type: 'copied', form });
      if (dropped > 0) feedback().message.info(`已去掉 ${dropped} 个已删除的镜头`);
    },
    saveName: async () => {
      if (!s.renaming) return;
      if (await renameVariant(s.renaming.id, s.renaming.name)) dispatch({ type: 'set', fields: { renaming: null } });
      await refresh();
    },
    runRows: (list: readonly VariantFilmStatus[]) => void runInOrder(chapterId, list.map((r) => ({ id: r.variant.id, name: r.variant.name }))),
    created: async (made: Array<{ id: number; name: string }>) => {
      dispatch({ type: 'created' });
      await refresh();
      void runInOrder(chapterId, made);
    },
  };

  return { s, dispatch, inflight, stateOf, soon, loadFiles, ops };
}

export type VariantsDialogModel = ReturnType<typeof useVariantsDialog>;
