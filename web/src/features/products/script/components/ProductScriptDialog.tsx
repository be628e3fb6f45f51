import { useEffect, useMemo, useReducer, useRef } from 'react';
import { Alert, Button, Modal, Spin } from 'antd';
import { useNavigate } from 'react-router';
import { useLatestRequest } from '../../../../hooks/useLatestRequest';
import type { ProductScriptProps } from '../../../../slots/storyboard';
import { useCurrentWorkStore } from '../../../../store/currentWork';
import type { Project } from '../../../../api/types';
import { SCRIPT_NOTICE } from '../../logic';
import { useProductStore } from '../../store';
import { BindingChip } from '../../components/BindingChip';
import { copyDraft, generate, loadProduct, loadTemplates, runPreview, type ScriptRun } from '../actions';
import { SCRIPT_START, scriptReducer, scriptView, type Loaded } from '../logic';
import { ScriptChoices } from './ScriptChoices';
import { ScriptPreview } from './ScriptPreview';

/** "从商品生成脚本骨架": the bound product's points through a template into the chapter's shots. */
export function ProductScriptDialog({ projectId, chapterId, open, onClose, onGenerated, confirmReplace }: ProductScriptProps) {
  return open ? (
    <ScriptDialog projectId={projectId} chapterId={chapterId} open onClose={onClose} onGenerated={onGenerated} confirmReplace={confirmReplace} />
  ) : null;
}

function ScriptDialog({ projectId, chapterId, onClose, onGenerated, confirmReplace }: ProductScriptProps) {
  const navigate = useNavigate();
  const project = useCurrentWorkStore((s) => (s.currentProject?.id === projectId ? s.currentProject : null));
  const productId = project?.product_id ?? null;
  const [s, dispatch] = useReducer(scriptReducer, SCRIPT_START);
  const latest = useLatestRequest();
  const run: ScriptRun = useMemo(() => ({ projectId, chapterId, productId, dispatch, latest }), [projectId, chapterId, productId, latest]);
  const errorRef = useRef<HTMLDivElement>(null);
  const busy = useRef(false);
  const view = scriptView(s);
  const { detail } = view;

  useEffect(() => loadTemplates(dispatch), []);
  useEffect(() => void loadProduct(run), [run]);
  useEffect(() => {
    if (s.inlineError) requestAnimationFrame(() => errorRef.current?.scrollIntoView({ block: 'nearest' }));
  }, [s.inlineError]);

  const toProducts = () => {
    if (!detail) return;
    useProductStore.getState().select(detail.product.id);
    onClose();
    navigate('/products');
  };

  return (
    <Modal
      open
      centered
      width={820}
      title="从商品生成脚本骨架"
      maskClosable={false}
      closable={!s.generating}
      keyboard={!s.generating}
      onCancel={() => {
        if (!s.generating) onClose();
      }}
      styles={{ body: { maxHeight: 'calc(100vh - 220px)', overflowY: 'auto' } }}
      footer={
        <>
          <Button disabled={s.generating} onClick={onClose}>
            取消
          </Button>
          {detail ? (
            <Button
              type="primary"
              loading={s.generating}
              disabled={!s.preview || s.previewing}
              onClick={() => generate(run, s, busy, { onGenerated, onClose, confirmReplace })}
              data-testid="script-generate"
            >
              {view.replacing ? '替换并生成' : '生成骨架'}
            </Button>
          ) : null}
        </>
      }
    >
      <div className="pd-script" data-testid="product-script">
        <Alert type="warning" showIcon message={SCRIPT_NOTICE} />
        {s.templatesError ? <Alert type="error" showIcon message={s.templatesError} /> : null}
        <ProductState loaded={s.loaded} project={project} onRetry={() => void loadProduct(run)} />
        {detail ? (
          <ScriptChoices
            detail={detail}
            view={view}
            templates={s.templates}
            template={s.template}
            selected={s.selected}
            previewing={s.previewing}
            onProducts={toProducts}
            onTemplate={(id) => dispatch({ type: 'template', id })}
            onSelect={(ids) => dispatch({ type: 'select', ids })}
            onPreview={() => runPreview(run, s)}
          />
        ) : null}
        {s.inlineError ? (
          <div ref={errorRef}>
            <Alert type="error" showIcon message={s.inlineError} data-testid="script-error" />
          </div>
        ) : null}
        {s.preview ? (
          <ScriptPreview
            data={s.preview.data}
            points={view.points}
            mode={s.mode}
            replacing={view.replacing}
            onMode={(mode) => dispatch({ type: 'set', fields: { mode } })}
            onCopy={() => void copyDraft(s.preview?.data.narration_draft ?? '')}
          />
        ) : null}
      </div>
    </Modal>
  );
}

/** The bound product while it is not there to choose from: loading, failed, unbound or deleted. */
function ProductState({ loaded, project, onRetry }: { loaded: Loaded; project: Project | null; onRetry(): void }) {
  if (loaded.kind === 'loading') return <Spin />;
  if (loaded.kind === 'error')
    return (
      <Alert
        type="error"
        showIcon
        message="读取商品失败"
        description={loaded.text}
        action={
          <Button size="small" onClick={onRetry}>
            重试
          </Button>
        }
      />
    );
  if (loaded.kind !== 'unbound' && loaded.kind !== 'gone') return null;
  return (
    <>
      <Alert
        type={loaded.kind === 'unbound' ? 'info' : 'warning'}
        showIcon
        message={loaded.kind === 'unbound' ? '这部作品还没有绑定商品' : '这部作品绑定的商品已被删除'}
        description="脚本骨架是按商品卡里的卖点生成的，请先绑定（或新建）一个商品。绑定后会自动回到这里继续。作品内容不受影响。"
      />
      {project ? (
        <div>
          <BindingChip project={project} />
        </div>
      ) : null}
    </>
  );
}
