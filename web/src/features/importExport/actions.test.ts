import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../api/invoke';
import { deferred, fakeTransport, recordingFeedback } from '../../test/fakeTransport';
import { AiBibleStop, importBatchWorks, importNovelWork } from './actions';

let fb = recordingFeedback();
beforeEach(() => {
  fb = recordingFeedback();
});
afterEach(() => setTransport(null));

const novel = { title: '长夜', path: '/n.txt', rule: 'chapter', custom: undefined, withAi: true };
const created = (id: number) => ({ project_id: id, title: `作品${id}`, chapters: 1, characters: 0, worldbuilding: 0, timeline: 0 });

/** A back end whose extractions wait until cancelled (or answer at once when `answer` is set). */
function backEnd(answer?: () => unknown) {
  const waiting: Array<ReturnType<typeof deferred>> = [];
  const t = fakeTransport({
    import_novel: () => 7,
    batch_import: () => ({ created: [created(1), created(2)], failed: [] }),
    list_chapters: () => [{ id: 1, content: '林夜拔剑。' }],
    ai_extract_settings: () => {
      if (answer) return answer();
      const d = deferred();
      waiting.push(d);
      return d.promise;
    },
    cancel_ai_request: () => {
      waiting.forEach((d) => d.reject({ code: 'CANCELLED', message: '已取消' }));
      return null;
    },
    create_bible_from_draft: () => ({ characters: 2, worldbuilding: 1 }),
  });
  setTransport(t.transport);
  return { ...t, waiting };
}

const sent = (t: { calls: Array<{ cmd: string; args: unknown }> }, cmd: string) =>
  t.calls.filter((c) => c.cmd === cmd).map((c) => c.args as Record<string, unknown>);

describe('the AI story bible of an import', () => {
  it('停止 cancels the extraction under its own id: the import stands, nothing is stored, and it says so', async () => {
    const t = backEnd();
    const stop = new AiBibleStop();
    let started = false;
    const done = importNovelWork({ ...novel, stop, onAiStart: () => (started = true) }, fb.feedback);
    await expect.poll(() => t.waiting.length).toBe(1);
    expect(started).toBe(true);
    stop.stop();
    expect(await done).toBe(7);
    const [extract] = sent(t, 'ai_extract_settings');
    expect(sent(t, 'cancel_ai_request')).toEqual([{ requestId: extract.requestId }]);
    expect(typeof extract.requestId).toBe('string');
    expect(sent(t, 'create_bible_from_draft')).toEqual([]);
    expect(fb.messages).toEqual([['info', '导入成功，AI 建档已停止']]);
  });

  it('a failed extraction names the AI step and leaves the import standing', async () => {
    backEnd(() => Promise.reject({ code: 'PROVIDER', message: '请求超时' }));
    expect(await importNovelWork(novel, fb.feedback)).toBe(7);
    expect(fb.messages).toEqual([['warning', '导入成功，但 AI 提取设定失败：请求超时']]);
  });

  it('a stopped batch starts no further extraction and counts only the finished ones', async () => {
    const t = backEnd();
    const stop = new AiBibleStop();
    const steps: number[] = [];
    const done = importBatchWorks(
      { mode: 'file', rule: 'markdown', custom: undefined, items: [], withAi: true, stop, onAiStep: (s) => steps.push(s.i) },
      fb.feedback,
    );
    await expect.poll(() => t.waiting.length).toBe(1);
    stop.stop();
    await done;
    expect(steps).toEqual([1]);
    expect(sent(t, 'ai_extract_settings')).toHaveLength(1);
    expect(fb.messages).toEqual([['info', '成功导入 2 部 · AI 补设定已停止']]);
  });
});
