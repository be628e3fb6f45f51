import { useEffect, useRef, useState, type ReactNode } from 'react';
import { App, Button, Spin, Tag, Tooltip } from 'antd';
import { DeleteOutlined, EditOutlined, PlusOutlined, ThunderboltOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import type { CharacterSeed, TimelineSeed, WorldSeed } from '../../../api/types';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { useJobSlotStore } from '../../../store/jobSlot';
import { useWizardStore } from '../../../store/wizard';
import {
  SETUP_SLOT,
  finishSetup,
  regenerateCharacter,
  regenerateTimeline,
  regenerateWorld,
  showSetupError,
  startDraft,
} from '../actions';
import {
  EMPTY_DRAFT,
  characterOf,
  draftSize,
  nameCheck,
  normalizeDraft,
  putEntry,
  readPending,
  removeEntry,
  renameInDraft,
  renamePlan,
  unifyOutline,
  type Draft,
  type Kind,
  type NameRow,
  type Pending,
} from '../logic';
import { EntryEditor, type EntryValues } from './EntryEditor';
import { NameCheckDialog } from './NameCheckDialog';
import '../../../components/pagePanes.css';
import './storySetup.css';

const NEW_ENTRY: Record<Kind, EntryValues> = {
  character: { name: '', role: '配角', one_liner: '', appearance: '', personality: '', relations: '', traits: [], notes: '' },
  world: { category: '设定', term: '', description: '' },
  timeline: { time_label: '', event: '' },
};

const str = (v: unknown) => (typeof v === 'string' ? v : '');

/** A card's icon button, its label as tooltip and accessible name. */
function CardTool({ label, disabled, icon, onClick }: { label: string; disabled: boolean; icon: ReactNode; onClick(): void }) {
  return (
    <Tooltip title={label}>
      <Button type="text" size="small" aria-label={label} disabled={disabled} icon={icon} onClick={onClick} />
    </Tooltip>
  );
}

/** "/story-setup": the AI drafts the story bible from the adopted outline; nothing is stored before the last step. */
export function StorySetupView() {
  const { message } = App.useApp();
  const navigate = useNavigate();
  const project = useCurrentWorkStore((s) => s.currentProject);
  const generating = useJobSlotStore((s) => !!s.running[SETUP_SLOT]);
  const result = useJobSlotStore((s) => s.results[SETUP_SLOT]);
  const [pending, setPending] = useState<Pending | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [busyKey, setBusyKey] = useState<string | null>(null);
  const [finishing, setFinishing] = useState<'save' | 'skip' | null>(null);
  const [editor, setEditor] = useState<{ kind: Kind; index: number | null; initial: EntryValues } | null>(null);
  const [rows, setRows] = useState<NameRow[] | null>(null);
  const started = useRef(false);
  const busy = busyKey !== null || finishing !== null;

  // The hand-over is copied and cleared, so this page holds the only copy.
  const handed = useWizardStore((s) => s.pendingSetup);
  useEffect(() => {
    const p = readPending(handed);
    if (!p) return;
    useWizardStore.getState().setPendingSetup(null);
    setPending(p);
    const id = useCurrentWorkStore.getState().currentProjectId;
    if (!started.current && id !== null) {
      started.current = true;
      if (!useJobSlotStore.getState().running[SETUP_SLOT]) useJobSlotStore.getState().clear(SETUP_SLOT);
      startDraft(id, p);
    }
  }, [handed]);

  useEffect(() => {
    if (!result) return;
    useJobSlotStore.getState().clear(SETUP_SLOT);
    if (result.ok) setDraft(normalizeDraft(result.value));
    else showSetupError(result.error, navigate);
  }, [result, navigate]);

  const regenerateAll = () => {
    if (!pending || !project) return;
    startDraft(project.id, pending);
  };

  const regenerate = async (kind: Kind, i: number) => {
    if (!draft || !project || busy) return;
    const key = `${kind}-${i}`;
    let job: () => Promise<CharacterSeed | WorldSeed | TimelineSeed>;
    if (kind === 'character') {
      const c = draft.characters[i];
      if (c.name.trim() === '') return void message.warning('先给角色起个名，再让 AI 重生');
      job = () => regenerateCharacter(project.id, c);
    } else if (kind === 'world') {
      const w = draft.worldbuilding[i];
      if (w.term.trim() === '') return void message.warning('先填词条名，再让 AI 重生');
      job = () => regenerateWorld(project.id, w);
    } else {
      const t = draft.timeline[i];
      job = () => regenerateTimeline(project.id, t);
    }
    setBusyKey(key);
    try {
      const entry = await job();
      setDraft((d) => (d ? putEntry(d, kind, i, entry as never) : d));
    } catch (e) {
      showSetupError(e, navigate);
    } finally {
      setBusyKey(null);
    }
  };

  const openEditor = (kind: Kind, index: number | null) => {
    const d = draft ?? EMPTY_DRAFT;
    if (!draft) setDraft(EMPTY_DRAFT);
    const entry = index === null ? NEW_ENTRY[kind] : ({ ...[d.characters, d.worldbuilding, d.timeline][['character', 'world', 'timeline'].indexOf(kind)][index] } as EntryValues);
    setEditor({ kind, index, initial: entry });
  };

  const saveEditor = (v: EntryValues) => {
    if (!editor || !draft) return;
    const { kind, index } = editor;
    let d = draft;
    if (kind === 'character') {
      if (index !== null) {
        const plan = renamePlan(draft.characters[index].name, str(v.name));
        if (plan.kind === 'rewrite') {
          d = renameInDraft(d, plan.from, plan.to);
          setPending((p) => (p ? { ...p, premise: p.premise.split(plan.from).join(plan.to), outlineText: p.outlineText.split(plan.from).join(plan.to) } : p));
        } else if (plan.kind === 'warn') {
          message.warning(`旧名「${plan.old}」只有一个字，大纲里的旧名不会自动替换`);
        }
      }
      const c = characterOf({ ...v, name: str(v.name).trim() } as Partial<CharacterSeed>);
      d = putEntry(d, 'character', index, c);
    } else if (kind === 'world') {
      d = putEntry(d, 'world', index, { category: str(v.category), term: str(v.term).trim(), description: str(v.description) });
    } else {
      d = putEntry(d, 'timeline', index, { time_label: str(v.time_label).trim(), event: str(v.event).trim() });
    }
    setDraft(d);
    setEditor(null);
  };

  const finish = async (save: boolean, outline?: string) => {
    if (!project) {
      message.warning('请先在书架选择或新建作品');
      navigate('/library');
      return;
    }
    const text = outline ?? pending?.outlineText ?? '';
    setFinishing(save ? 'save' : 'skip');
    const done = await finishSetup(project.id, save && draft ? draft : null, text);
    setFinishing(null);
    if (done) navigate('/workspace');
  };

  const saveAndFinish = () => {
    if (!draft) return;
    const found = nameCheck(pending?.outlineText ?? '', draft.characters);
    if (found.length === 0) return void finish(true);
    setRows(found);
  };

  const closeRows = (outline: string | null) => {
    setRows(null);
    if (outline === null) return;
    setPending((p) => (p ? { ...p, outlineText: outline } : p));
    void finish(true, outline);
  };

  if (!pending) {
    return (
      <div className="setup-page" data-testid="setup-page">
        <div className="empty-state">
          <div className="setup-caption">请从大纲页「采纳大纲」进入设定集步骤</div>
          <Button type="primary" onClick={() => navigate('/outline')}>
            去大纲页
          </Button>
        </div>
      </div>
    );
  }

  const tools = (kind: Kind, i: number) => (
    <span className="setup-card-tools">
      <CardTool label="编辑" disabled={busy} icon={<EditOutlined />} onClick={() => openEditor(kind, i)} />
      <CardTool
        label="AI 重生这条"
        disabled={busy}
        icon={busyKey === `${kind}-${i}` ? <Spin size="small" /> : <ThunderboltOutlined />}
        onClick={() => void regenerate(kind, i)}
      />
      <CardTool label="移除这条" disabled={busy} icon={<DeleteOutlined />} onClick={() => setDraft((d) => (d ? removeEntry(d, kind, i) : d))} />
    </span>
  );

  let body: ReactNode;
  if (generating && !draft) {
    body = (
      <div className="empty-state">
        <Spin />
        <div className="setup-caption">正在基于大纲产出角色 / 世界观 / 时间线…</div>
      </div>
    );
  } else if (draft && draftSize(draft) > 0) {
    body = (
      <div className="setup-column">
        <Section title="角色" count={draft.characters.length} onAdd={() => openEditor('character', null)} busy={busy}>
          <div className="setup-grid2">
            {draft.characters.map((c, i) => (
              <div className="setup-card" key={i} data-testid="setup-character">
                <div className="setup-card-head">
                  <span className="setup-card-name">{c.name || '未命名角色'}</span>
                  {c.role ? <Tag color="blue">{c.role}</Tag> : null}
                  {tools('character', i)}
                </div>
                {c.one_liner ? <div className="setup-card-text">{c.one_liner}</div> : null}
                {c.traits.length ? (
                  <div className="setup-traits">
                    {c.traits.map((t, j) => (
                      <Tag key={j}>{t}</Tag>
                    ))}
                  </div>
                ) : null}
              </div>
            ))}
          </div>
        </Section>
        <Section title="世界观" count={draft.worldbuilding.length} onAdd={() => openEditor('world', null)} busy={busy}>
          <div className="setup-grid2">
            {draft.worldbuilding.map((w, i) => (
              <div className="setup-card" key={i} data-testid="setup-world">
                <div className="setup-card-head">
                  {w.category ? <Tag color="purple">{w.category}</Tag> : null}
                  <span className="setup-card-name">{w.term || '未命名词条'}</span>
                  {tools('world', i)}
                </div>
                {w.description ? <div className="setup-card-text">{w.description}</div> : null}
              </div>
            ))}
          </div>
        </Section>
        <Section title="时间线 / 大事记" count={draft.timeline.length} onAdd={() => openEditor('timeline', null)} busy={busy}>
          {draft.timeline.map((t, i) => (
            <div className="setup-card" key={i} data-testid="setup-timeline">
              <div className="setup-card-head">
                <Tag color="gold">{t.time_label || `事件 ${i + 1}`}</Tag>
                <span className="setup-card-text setup-grow">{t.event}</span>
                {tools('timeline', i)}
              </div>
            </div>
          ))}
        </Section>
      </div>
    );
  } else {
    body = (
      <div className="empty-state">
        <div className="setup-caption">暂无设定草稿</div>
        <div className="setup-row">
          <Button onClick={regenerateAll} disabled={busy || generating}>
            重新生成
          </Button>
          <Button onClick={() => openEditor('character', null)} disabled={busy}>
            手动添加角色
          </Button>
        </div>
      </div>
    );
  }

  return (
    <div className="setup-page" data-testid="setup-page">
      <header className="setup-head" {...dragRegionHandlers()}>
        <div>
          <div className="setup-title">设定集 · {project?.title || '未选作品'}</div>
          <div className="setup-caption">
            生成章节前，先确认设定：每条可「编辑 / AI 重生 / 删除」，也可手动添加；满意后再建章节
          </div>
        </div>
        <Button loading={generating} disabled={busy || generating} onClick={regenerateAll}>
          全部重新生成
        </Button>
      </header>
      <div className="setup-body">{body}</div>
      <footer className="setup-foot">
        <Button loading={finishing === 'skip'} disabled={busy} onClick={() => void finish(false)}>
          跳过设定，直接生成章节
        </Button>
        <Button type="primary" loading={finishing === 'save'} disabled={busy || generating || draftSize(draft) === 0} onClick={saveAndFinish}>
          存入设定集 → 生成章节
        </Button>
      </footer>
      {editor ? (
        <EntryEditor kind={editor.kind} isNew={editor.index === null} initial={editor.initial} onSave={saveEditor} onCancel={() => setEditor(null)} />
      ) : null}
      {rows ? (
        <NameCheckDialog
          rows={rows}
          onBack={() => setRows(null)}
          onKeep={() => closeRows(pending.outlineText)}
          onUnify={(chosen) => closeRows(unifyOutline(pending.outlineText, chosen))}
        />
      ) : null}
    </div>
  );
}

function Section({ title, count, onAdd, busy, children }: { title: string; count: number; onAdd(): void; busy: boolean; children: ReactNode }) {
  return (
    <section className="setup-section">
      <div className="setup-section-head">
        <span className="setup-section-title">{title}</span>
        <span className="setup-caption">{count}</span>
        <Button size="small" type="link" icon={<PlusOutlined />} disabled={busy} onClick={onAdd}>
          手动添加
        </Button>
      </div>
      {children}
    </section>
  );
}
