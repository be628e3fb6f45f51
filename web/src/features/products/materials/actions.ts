// The material library's calls and their messages.
import { materialApi } from '../../../api/commands';
import { errorText, reportFailure } from '../../../api/errors';
import { platform } from '../../../api/platform';
import type { MaterialLibraryItem } from '../../../api/types';
import type { LatestRequest } from '../../../hooks/useLatestRequest';
import { feedback } from '../../../lib/feedback';
import { importToast, MATERIAL_EXTENSIONS, materialScope, refusedFileLine, splitTags, type MaterialView } from '../logic';
import type { EditValues, MaterialEvent } from './logic';

type Dispatch = (e: MaterialEvent) => void;

export function loadMaterials(latest: LatestRequest, view: MaterialView, boundId: number | null, dispatch: Dispatch): void {
  dispatch({ type: 'loading' });
  latest(
    materialApi.materialList(null, materialScope(view, boundId)),
    (list) => dispatch({ type: 'loaded', items: list ?? [] }),
    (e) => {
      dispatch({ type: 'loaded', items: null });
      feedback().message.error(errorText(e));
    },
  );
}

/** Picks files and imports each; says how many went in and why the others did not. True when files were picked. */
export async function importMaterials(o: { owner: number | null; bound: boolean; view: MaterialView; dispatch: Dispatch }): Promise<boolean> {
  const picked = await platform.openDialog({ multiple: true, filters: [{ name: '素材', extensions: MATERIAL_EXTENSIONS }] });
  const paths = picked === null ? [] : Array.isArray(picked) ? picked : [picked];
  if (paths.length === 0) return false;
  o.dispatch({ type: 'set', fields: { importing: true } });
  let ok = 0;
  const refused: string[] = [];
  for (const path of paths) {
    try {
      await materialApi.materialAdd(path, o.owner);
      ok++;
    } catch (e) {
      refused.push(refusedFileLine(path, errorText(e)));
    }
  }
  o.dispatch({ type: 'set', fields: { importing: false } });
  const { message } = feedback();
  // The tick only when every file went in.
  const toast = importToast(ok, paths.length, o.bound, o.owner, o.view);
  if (ok === paths.length) message.success(toast);
  else if (ok > 0) message.warning(toast);
  else message.error(toast);
  if (refused.length) {
    const text = refused.join('；');
    if (o.bound) message.warning(`有素材导入失败：${text}`);
    else message.error(text);
  }
  return true;
}

export function confirmRemoveMaterial(item: MaterialLibraryItem, after: () => void): void {
  feedback().confirm({
    title: '从素材库移除',
    content: '只从库中移除该素材（不删除源文件）。已铺到分镜的画面不受影响。',
    okText: '移除',
    cancelText: '取消',
    okDanger: true,
    onOk: async () => {
      try {
        await materialApi.materialDelete(item.id);
      } catch (e) {
        feedback().message.error(errorText(e));
      }
      after();
    },
  });
}

/** Stores the edit (the owner first, where the work has a product); `done` runs however it ends. */
export function saveMaterial(item: MaterialLibraryItem, v: EditValues, bound: boolean, onSaved: () => void, done: () => void): Promise<void> {
  return reportFailure(
    feedback().message,
    async () => {
      const owner = v.owner === 'general' ? null : v.owner;
      if (bound && owner !== item.product_id) await materialApi.materialSetProduct(item.id, owner);
      await materialApi.materialUpdate(item.id, {
        title: v.title.trim(),
        keywords: v.keywords.trim(),
        tags: splitTags(v.tags),
        visual_kind: v.visual_kind ?? '',
        ...(v.prefer_opening !== item.prefer_opening ? { prefer_opening: v.prefer_opening } : {}),
      });
      onSaved();
    },
    done,
  );
}
