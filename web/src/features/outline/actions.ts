// The outline page's command sequences with their messages: streaming an
// outline into the page's slot and adopting a script's structure as chapters.
import { aiApi, cancelAiRequest, chapterApi, newRequestId } from '../../api/commands';
import { errorText, handleProviderNotConfigured, isCancelled, needsWork, shown, type Navigate } from '../../api/errors';
import type { OutlineRequest } from '../../api/records';
import type { Project } from '../../api/types';
import { feedback, type Feedback } from '../../lib/feedback';
import type { SetFields } from '../../lib/fields';
import { failureTitle, singleChapterText, type Mode, type OutlineForm, type OutlinePage } from './logic';
import { useOutlineOutputStore } from './store';
import { useWizardStore } from '../../store/wizard';

/**
 * Streams an outline into the slot under a request id that "停止" cancels. A
 * failure is told on the outline page, with what failed ("生成大纲失败：…"),
 * not over whatever page the writer went to meanwhile.
 */
export async function generateOutline(
  request: OutlineRequest,
  label: string,
  navigate: Navigate,
  fb: Feedback = feedback(),
): Promise<void> {
  const requestId = newRequestId();
  useOutlineOutputStore.getState().startOutline(requestId);
  try {
    await aiApi.aiGenerateOutline(request, requestId);
  } catch (e) {
    if (isCancelled(e)) return;
    const out = useOutlineOutputStore.getState();
    // The stream's error event may have ended the run first; it is still this run's failure to tell.
    const mine = out.outline.requestId === requestId;
    out.failOutline(requestId, errorText(e));
    if (!mine || !out.viewing) return;
    if (!handleProviderNotConfigured(e, navigate, fb)) fb.message.error(failureTitle(label, errorText(e)));
  }
}

/** "停止": ends the run at once and drops its transfer at the back end. */
export function stopOutline(): void {
  const requestId = useOutlineOutputStore.getState().stopOutline();
  if (requestId) cancelAiRequest(requestId);
}

/** Makes the chapters of a script's structure (a series, or one script); true when made. */
export const adoptScript = (project: Project, text: string, m: Mode, fb: Feedback = feedback()): Promise<boolean> =>
  shown(async () => {
    if (m.layout === 'series') {
      const n = await chapterApi.createChaptersFromOutline(project.id, text);
      fb.message.success(
        m.kids ? `已生成 ${n} 个故事，逐个写故事 → 拆页出图 → 各自成片` : `已生成 ${n} 集，逐集写口播稿 → 拆分镜 → 各自成片`,
      );
    } else {
      const title = project.title || (m.kids ? '绘本故事' : '口播脚本');
      await chapterApi.createChapter({ project_id: project.id, title, content: singleChapterText(text), outline: text });
      fb.message.success(
        m.kids
          ? '已生成故事骨架，写细故事后可去「设定集」定主角形象（保跨页一致）'
          : '已生成脚本骨架，按段把口播稿写细吧（可用右侧「续写/扩写」）',
      );
    }
  }, fb);

/**
 * Adopts the outline: a novel hands it to the story setup page, a script
 * makes its chapters and opens the workspace.
 */
export async function adoptOutline(
  project: Project | null,
  text: string,
  m: Mode,
  values: OutlineForm,
  navigate: Navigate,
  dispatch: (e: SetFields<OutlinePage>) => void,
  fb: Feedback = feedback(),
): Promise<void> {
  if (needsWork(project, navigate, fb)) return;
  if (!m.script) {
    useWizardStore.getState().setPendingSetup({ outlineText: text, premise: (values.premise ?? '').trim(), genre: values.genre ?? '' });
    navigate('/story-setup');
    return;
  }
  dispatch({ type: 'set', fields: { adopting: true } });
  const made = await adoptScript(project, text, m, fb);
  dispatch({ type: 'set', fields: { adopting: false } });
  if (made) navigate('/workspace');
}
