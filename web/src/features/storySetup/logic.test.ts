import { describe, expect, it } from 'vitest';
import { characterOf, nameCandidates, nameCheck, renameInDraft, renamePlan, settingRequest, unifyOutline, type Draft, INITIAL_SETUP, setupReducer } from './logic';

const words = (outline: string, known: string[] = []) => nameCandidates(outline, known).map((c) => [c.word, c.count]);

describe('nameCandidates', () => {
  it.each<[string, string, Array<[string, number]>]>([
    ['two-character name when each longer word was seen once', '林夜说：走吧。林夜走了。', [['林夜', 2]]],
    ['three-character name when it makes up at least 0.8 of the uses', '凌云霄来。'.repeat(4) + '凌云说。', [['凌云霄', 4]]],
    ['two-character name below that share', '凌云霄来。'.repeat(3) + '凌云说。', [['凌云', 4]]],
    ['a name after a character that cannot precede one is not counted there', '小林夜。小林夜。林夜。', []],
    ['after 与 it is', '与林夜。与林夜。', [['林夜', 2]]],
    ['a common word is never a name', '江湖。江湖。', []],
    ['a longer word starting with a common word stays', '江湖客。江湖客。', [['江湖客', 2]]],
    ['most frequent first', '王五。林夜。林夜。王五。林夜。', [['林夜', 3], ['王五', 2]]],
  ])('%s', (_, outline, want) => {
    expect(words(outline)).toEqual(want);
  });

  it('drops candidates that contain a known name or are contained in one', () => {
    expect(words('林夜。林夜。王五。王五。赵六。赵六。', ['林夜风', '赵六七'])).toEqual([['王五', 2]]);
  });
});

describe('nameCheck', () => {
  const ch = (name: string, role = '主角') => characterOf({ name, role });

  it('reports a character the outline never names and offers the outline’s name', () => {
    const rows = nameCheck('林夜说：走吧。林夜走了。王五笑。王五哭。', [ch('林晚'), ch('王五', '配角'), ch('阿')]);
    expect(rows).toEqual([{ name: '林晚', role: '主角', candidates: ['林夜', '王五'].filter((w) => w !== '王五'), from: '林夜' }]);
  });

  it('has nothing to report for a blank outline or one naming everyone', () => {
    expect(nameCheck('  ', [ch('林晚')])).toEqual([]);
    expect(nameCheck('林晚出门。', [ch('林晚')])).toEqual([]);
  });

  it('offers other candidates too but preselects none without the same first character', () => {
    expect(nameCheck('王五说。王五走。', [ch('林晚')])).toEqual([{ name: '林晚', role: '主角', candidates: ['王五'], from: '' }]);
  });
});

describe('unifyOutline', () => {
  it('renames only rows with a chosen name of two or more characters', () => {
    const rows = [
      { name: '林晚', role: '', candidates: [], from: ' 林夜 ' },
      { name: '王五', role: '', candidates: [], from: '' },
      { name: '赵六', role: '', candidates: [], from: '赵' },
    ];
    expect(unifyOutline('林夜见赵七，林夜走。', rows)).toBe('林晚见赵七，林晚走。');
  });
});

describe('renaming a character', () => {
  it.each([
    ['林夜', '林晚', { kind: 'rewrite', from: '林夜', to: '林晚' }],
    [' 林 ', '林晚', { kind: 'warn', old: '林' }],
    ['林夜', ' 林夜 ', { kind: 'none' }],
    ['', '林晚', { kind: 'none' }],
  ])('%s → %s', (from, to, want) => expect(renamePlan(from, to)).toEqual(want));

  it('rewrites every text of the draft but the names', () => {
    const d: Draft = {
      characters: [{ ...characterOf({ name: '林夜' }), one_liner: '林夜的师父', traits: ['林夜之敌'], relations: '林夜', notes: '林夜' }],
      worldbuilding: [{ category: '势力', term: '林夜盟', description: '林夜所建' }],
      timeline: [{ time_label: '林夜出生', event: '林夜降世' }],
    };
    const r = renameInDraft(d, '林夜', '林晚');
    expect(r.characters[0]).toMatchObject({ name: '林夜', one_liner: '林晚的师父', traits: ['林晚之敌'], relations: '林晚', notes: '林晚' });
    expect(r.worldbuilding[0]).toEqual({ category: '势力', term: '林晚盟', description: '林晚所建' });
    expect(r.timeline[0]).toEqual({ time_label: '林晚出生', event: '林晚降世' });
  });
});

describe('settingRequest', () => {
  it('falls back to the outline’s first 200 characters and leaves out a blank genre', () => {
    const outline = '𠀀'.repeat(150) + '字'.repeat(100);
    const r = settingRequest(3, { outlineText: outline, premise: '', genre: '' });
    expect([...r.premise].length).toBe(200);
    expect(r).not.toHaveProperty('genre');
    expect(settingRequest(3, { outlineText: 'x', premise: '少年', genre: '玄幻' })).toEqual({ project_id: 3, premise: '少年', genre: '玄幻', outline: 'x' });
  });
});

describe('setupReducer', () => {
  const seed = characterOf({ name: '林夜', one_liner: '少年' });
  const base = setupReducer(
    setupReducer(INITIAL_SETUP, { type: 'set', fields: { pending: { outlineText: '1. 林夜出山', premise: '林夜的故事', genre: '玄幻' } } }),
    { type: 'set', fields: { draft: { characters: [seed], worldbuilding: [], timeline: [] } } },
  );

  it("puts a redraft's entry in only while it is the entry's current one", () => {
    const started = setupReducer(base, { type: 'set', fields: { redraft: { key: 'character-0', requestId: 'r2' } } });
    const card = characterOf({ name: '林夜', one_liner: '新的' });
    const stale = setupReducer(started, { type: 'redrafted', requestId: 'r1', kind: 'character', index: 0, entry: card });
    expect(stale).toBe(started);
    const done = setupReducer(started, { type: 'redrafted', requestId: 'r2', kind: 'character', index: 0, entry: card });
    expect([done.redraft, done.draft?.characters[0].one_liner]).toEqual([null, '新的']);
    // A stopped or failed redraft keeps the entry as it was.
    const failed = setupReducer(started, { type: 'redrafted', requestId: 'r2', kind: 'character', index: 0 });
    expect([failed.redraft, failed.draft?.characters[0].one_liner]).toEqual([null, '少年']);
  });

  it('renaming a character in the editor rewrites the draft, the premise and the outline', () => {
    const open = setupReducer(base, { type: 'openEditor', kind: 'character', index: 0 });
    const saved = setupReducer(open, { type: 'saveEditor', values: { ...open.editor?.initial, name: '林晚' } });
    expect([saved.editor, saved.draft?.characters[0].name, saved.pending?.premise, saved.pending?.outlineText]).toEqual([
      null,
      '林晚',
      '林晚的故事',
      '1. 林晚出山',
    ]);
  });
});
