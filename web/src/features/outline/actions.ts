// The outline page's command sequences with their messages: streaming an
// outline into the page's slot and adopting a script's structure as chapters.
import { aiApi, chapterApi, newRequestId } from '../../api/commands';
import { errorText, handleProviderNotConfigured, type Navigate } from '../../api/errors';
import type { OutlineRequest } from '../../api/records';
import type { Project } from '../../api/types';
import { feedback, type Feedback } from '../../lib/feedback';
import { singleChapterText, type Mode } from './logic';
import { useOutlineOutputStore } from './store';

/** Streams an outline into the slot; nothing happens while one streams. */
export async function generateOutline(request: OutlineRequest, navigate: Navigate, fb: Feedback = feedback()): Promise<void> {
  const out = useOutlineOutputStore.getState();
  const requestId = newRequestId();
  out.startOutline(requestId);
  try {
    await aiApi.aiGenerateOutline(request, requestId);
  } catch (e) {
    useOutlineOutputStore.getState().failOutline(requestId, errorText(e));
    if (!handleProviderNotConfigured(e, navigate, fb)) fb.message.error(errorText(e));
  }
}

/** Makes the chapters of a script's structure (a series, or one script); true when made. */
export async function adoptScript(project: Project, text: string, m: Mode, fb: Feedback = feedback()): Promise<boolean> {
  try {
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
    return true;
  } catch (e) {
    fb.message.error(errorText(e));
    return false;
  }
}
