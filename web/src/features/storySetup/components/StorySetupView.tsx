import { useEffect, useReducer, useRef, type ReactNode } from 'react';
import { Button, Spin } from 'antd';
import { useNavigate } from 'react-router';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { useJobSlotStore } from '../../../store/jobSlot';
import { useWizardStore } from '../../../store/wizard';
import {
  SETUP_SLOT,
  closeNameCheck,
  finishStep,
  redraftEntry,
  saveAndFinish,
  saveEntry,
  startDraft,
  stopDraft,
  takeDraft,
} from '../actions';
import { INITIAL_SETUP, draftSize, readPending, setupBusy, setupReducer, unifyOutline } from '../logic';
import { EntryEditor } from './EntryEditor';
import { NameCheckDialog } from './NameCheckDialog';
import { SetupDraft } from './SetupDraft';
import '../../../components/pagePanes.css';
import './storySetup.css';

/** "/story-setup": the AI drafts the story bible from the adopted outline; nothing is stored before the last step. */
export function StorySetupView() {
  const navigate = useNavigate();
  const project = useCurrentWorkStore((s) => s.currentProject);
  const generating = useJobSlotStore((s) => !!s.running[SETUP_SLOT]);
  const result = useJobSlotStore((s) => s.results[SETUP_SLOT]);
  const [page, dispatch] = useReducer(setupReducer, INITIAL_SETUP);
  const { pending, draft } = page;
  const started = useRef(false);
  const busy = setupBusy(page);

  // The hand-over is copied and cleared, so this page holds the only copy.
  const handed = useWizardStore((s) => s.pendingSetup);
  useEffect(() => {
    const p = readPending(handed);
    if (!p) return;
    useWizardStore.getState().setPendingSetup(null);
    dispatch({ type: 'set', fields: { pending: p } });
    const id = useCurrentWorkStore.getState().currentProjectId;
    if (!started.current && id !== null) {
      started.current = true;
      if (!useJobSlotStore.getState().running[SETUP_SLOT]) useJobSlotStore.getState().clear(SETUP_SLOT);
      startDraft(id, p);
    }
  }, [handed]);

  useEffect(() => {
    if (result) takeDraft(result, dispatch, navigate);
  }, [result, navigate]);

  const regenerateAll = () => {
    if (pending && project) startDraft(project.id, pending);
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

  const stop = (
    <Button size="small" danger data-testid="setup-stop" onClick={stopDraft}>
      停止
    </Button>
  );
  let body: ReactNode;
  if (generating && !draft) {
    body = (
      <div className="empty-state">
        <Spin />
        <div className="setup-caption">正在基于大纲产出角色 / 世界观 / 时间线…</div>
        {stop}
      </div>
    );
  } else if (draft && draftSize(draft) > 0) {
    body = (
      <>
        {generating ? (
          <div className="setup-running">
            <Spin size="small" /> 正在重新生成设定草稿…{stop}
          </div>
        ) : null}
        <SetupDraft
          draft={draft}
          tools={{
            busy,
            redrafting: page.redraft?.key ?? null,
            onEdit: (kind, index) => dispatch({ type: 'openEditor', kind, index }),
            onRedraft: (kind, index) => project && void redraftEntry(page, project.id, kind, index, dispatch, navigate),
            onRemove: (kind, index) => dispatch({ type: 'remove', kind, index }),
          }}
        />
      </>
    );
  } else {
    body = (
      <div className="empty-state">
        <div className="setup-caption">暂无设定草稿</div>
        <div className="setup-row">
          <Button onClick={regenerateAll} disabled={busy || generating}>
            重新生成
          </Button>
          <Button onClick={() => dispatch({ type: 'openEditor', kind: 'character', index: null })} disabled={busy}>
            手动添加角色
          </Button>
        </div>
      </div>
    );
  }

  return (
    <div className="setup-page" data-testid="setup-page">
      <header className="page-head setup-head" {...dragRegionHandlers()}>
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
        <Button loading={page.finishing === 'skip'} disabled={busy} onClick={() => void finishStep(project, page, false, dispatch, navigate)}>
          跳过设定，直接生成章节
        </Button>
        <Button
          type="primary"
          loading={page.finishing === 'save'}
          disabled={busy || generating || draftSize(draft) === 0}
          onClick={() => saveAndFinish(project, page, dispatch, navigate)}
        >
          存入设定集 → 生成章节
        </Button>
      </footer>
      {page.editor ? (
        <EntryEditor
          kind={page.editor.kind}
          isNew={page.editor.index === null}
          initial={page.editor.initial}
          onSave={(values) => saveEntry(page, values, dispatch)}
          onCancel={() => dispatch({ type: 'set', fields: { editor: null } })}
        />
      ) : null}
      {page.rows ? (
        <NameCheckDialog
          rows={page.rows}
          onBack={() => dispatch({ type: 'set', fields: { rows: null } })}
          onKeep={() => closeNameCheck(project, page, pending.outlineText, dispatch, navigate)}
          onUnify={(chosen) => closeNameCheck(project, page, unifyOutline(pending.outlineText, chosen), dispatch, navigate)}
        />
      ) : null}
    </div>
  );
}
