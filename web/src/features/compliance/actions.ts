// From a finding to the text it concerns: switching chapter and view,
// selecting the shot, and posting the requests the shot views answer; and
// whether a hit still stands where the check saw it.
import { aiApi, chapterApi, complianceApi, storyboardApi } from '../../api/commands';
import { errorText } from '../../api/errors';
import type { ComplianceIgnoreInput } from '../../api/records';
import type { LatestRequest } from '../../hooks/useLatestRequest';
import type { ComplianceFinding } from '../../api/types';
import { feedback } from '../../lib/feedback';
import { useChapterStore, type ChapterMeta } from '../../store/chapter';
import type { ProductTextPlace } from '../../slots/products';
import { useProductPlaceStore } from '../../store/productPlace';
import { useViewStore } from '../../store/view';
import { highlightRanges, isFillableShotField, rangeFresh, shotComplianceSummary, shotIgnoreKey, type HighlightRange } from './logic';
import { nextComplianceRequestId, useComplianceStore } from './store';
import { complianceFieldInput } from './useShotRequests';

/** What the page hosting the drawer does for it. */
export interface NavigationHost {
  /** Opens a chapter the way the sidebar does (saving the open one first). */
  switchChapter(chapter: ChapterMeta): void | Promise<void>;
  /** Shows one product on the products page. */
  showProduct(productId: number): void;
}

/** Where a finding or a fact-check claim stands. */
export type FindingPlace = Pick<
  ComplianceFinding,
  'target_kind' | 'target_id' | 'field' | 'matched' | 'utf16_start' | 'utf16_end' | 'chapter_id'
>;

export interface FindingNavigation {
  /** True when the finding was shown (or the user was told where it is). */
  locate(f: FindingPlace): Promise<boolean>;
  fillSuggestion(f: ComplianceFinding, text: string): Promise<boolean>;
  fillRewrite(f: ComplianceFinding, sentence: { text: string; utf16_start: number; utf16_end: number }, text: string): Promise<boolean>;
  /** Shows the product on the products page, with the field or selling point a finding stands in marked. */
  openProduct(productId: number, place?: ProductTextPlace | null): void;
}

/**
 * Shows where a finding stands; one in the product's card or selling points
 * opens the products page there (the work's bound product for a point).
 */
export async function showFinding(nav: FindingNavigation, f: FindingPlace, boundProductId: number | null): Promise<void> {
  if (await nav.locate(f)) return;
  if (f.target_kind !== 'product' && f.target_kind !== 'point') return;
  const productId = f.target_kind === 'product' ? f.target_id : boundProductId;
  if (productId !== null) nav.openProduct(productId, { kind: f.target_kind, id: f.target_id, field: f.field });
}

function isShotFinding(f: FindingPlace): boolean {
  return f.target_kind === 'shot' && isFillableShotField(f.field);
}

export function findingNavigation(host: NavigationHost): FindingNavigation {
  const showShot = async (f: FindingPlace) => {
    const chapters = useChapterStore.getState();
    if (f.chapter_id !== null && f.chapter_id !== chapters.currentChapterId) {
      const target = chapters.chapters.find((c) => c.id === f.chapter_id);
      if (target) await host.switchChapter(target);
    }
    const view = useViewStore.getState();
    view.setEditorView('storyboard');
    view.setStoryboardShotId(f.target_id);
  };

  const locate = async (f: FindingPlace): Promise<boolean> => {
    if (isShotFinding(f)) {
      await showShot(f);
      useComplianceStore.getState().setLocateRequest({
        nonce: nextComplianceRequestId(),
        shotId: f.target_id,
        field: f.field,
        matched: f.matched,
        start: f.utf16_start,
        end: f.utf16_end,
        at: Date.now(),
      });
      return true;
    }
    if (f.target_kind === 'chapter') {
      const target = useChapterStore.getState().chapters.find((c) => c.id === f.target_id);
      if (!target) return false;
      useComplianceStore.getState().setDrawerOpen(false);
      if (target.id !== useChapterStore.getState().currentChapterId) await host.switchChapter(target);
      useViewStore.getState().setEditorView('content');
      feedback().message.info(`已跳到「${target.title || '未命名章节'}」正文，请在正文里找到「${f.matched.trim()}」修改`);
      return true;
    }
    if (f.target_kind === 'product' || f.target_kind === 'point') return false;
    feedback().message.info('作品标题 / 简介不在分镜工作台里编辑：回到书架，右键该作品 →「编辑信息」');
    return true;
  };

  const openProduct = (productId: number, place: ProductTextPlace | null = null) => {
    useComplianceStore.getState().setDrawerOpen(false);
    // The products page selects the product, and marks the place once it shows.
    useProductPlaceStore.getState().ask({ productId, place });
    host.showProduct(productId);
  };

  const fill = async (f: ComplianceFinding, matched: string, start: number, end: number, text: string) => {
    if (!isShotFinding(f)) return false;
    await locate(f);
    useComplianceStore.getState().setFillRequest({
      nonce: nextComplianceRequestId(),
      shotId: f.target_id,
      field: f.field,
      matched,
      start,
      end,
      text,
      at: Date.now(),
    });
    return true;
  };

  return {
    locate,
    fillSuggestion: (f, text) => fill(f, f.matched, f.utf16_start, f.utf16_end, text),
    fillRewrite: (f, sentence, text) => fill(f, sentence.text, sentence.utf16_start, sentence.utf16_end, text),
    openProduct,
  };
}

/** A click on a shot number's badge: select the shot and show its findings. */
export function focusShot(shotId: number): void {
  useViewStore.getState().setStoryboardShotId(shotId);
  const store = useComplianceStore.getState();
  store.setFocusRequest({ nonce: nextComplianceRequestId(), shotId, field: '', term: '', scope: 'shot' });
  store.setDrawerOpen(true);
}

/** Whether the finding still stands where the check saw it, in what is stored and on screen. */
export async function findingFresh(f: ComplianceFinding): Promise<boolean> {
  if (f.target_kind === 'chapter') {
    const chapter = await chapterApi.getChapter(f.target_id);
    return rangeFresh(chapter.content ?? '', f.utf16_start, f.utf16_end, f.matched, null);
  }
  if (f.chapter_id === null) return true;
  const shots = (await storyboardApi.listStoryboardShots(f.chapter_id)) ?? [];
  const shot = shots.find((s) => s.id === f.target_id);
  if (!shot) return false;
  const stored = typeof shot[f.field] === 'string' ? (shot[f.field] as string) : '';
  const input = complianceFieldInput(document, f.target_id, f.field);
  return rangeFresh(stored, f.utf16_start, f.utf16_end, f.matched, input ? input.value : null);
}

/** The hits of a field's text as ranges, leaving out those the writer ignored for this shot's field. */
export async function checkFieldText(o: {
  text: string;
  productId: number | null;
  projectId: number | null;
  shotId: number;
  field: string;
  ignored: string;
}): Promise<HighlightRange[]> {
  const r = await complianceApi.checkCompliance({ kind: 'text', text: o.text, product_id: o.productId, project_id: o.projectId }, false);
  const keys = new Set(o.ignored.split('\n'));
  return highlightRanges(r.findings.filter((f) => !keys.has(shotIgnoreKey(o.shotId, o.field, f.term))));
}

/** Stores a change of the ignore list and says so; a failure shows as an error. True when it was stored. */
export async function changeIgnores(change: () => Promise<unknown>, stored: string): Promise<boolean> {
  try {
    await change();
    feedback().message.success(stored);
    return true;
  } catch (e) {
    feedback().message.error(errorText(e));
    return false;
  }
}

export const addIgnore = (input: ComplianceIgnoreInput) => changeIgnores(() => complianceApi.addComplianceIgnore(input), '已忽略，可在「显示已忽略」里查看或撤销');

export const undoIgnore = (id: number) => changeIgnores(() => complianceApi.removeComplianceIgnore(id), '已撤销忽略');

/** The whole work checked for the badge and the shot marks; only the newest answer lands. */
export function checkWorkSummary(latest: LatestRequest, projectId: number): void {
  latest(
    Promise.all([complianceApi.checkCompliance({ kind: 'project', project_id: projectId }, false), complianceApi.listComplianceIgnores(projectId)]),
    ([report, ignores]) => useComplianceStore.getState().setSummary(shotComplianceSummary(projectId, report, ignores)),
    (e) => useComplianceStore.getState().setSummary({ error: errorText(e) }),
  );
}

/** The lexicon's versions, sources and reasons, read once for the drawer. */
export function loadComplianceInfo(): void {
  complianceApi.getComplianceInfo().then((info) => useComplianceStore.getState().setInfo(info), () => {});
}

/** One sentence's AI rewrite, cancellable through `requestId`. */
export function suggestRewrite(projectId: number, finding: ComplianceFinding, requestId: string) {
  const source =
    finding.target_kind === 'chapter'
      ? { kind: 'chapter' as const, chapter_id: finding.target_id }
      : { kind: 'shot' as const, shot_id: finding.target_id, field: finding.field };
  return aiApi.aiSuggestComplianceRewrite(
    { project_id: projectId, source, utf16_start: finding.utf16_start, utf16_end: finding.utf16_end, term: finding.term },
    requestId,
  );
}
