import { useCallback, useEffect, useRef, useState } from 'react';
import { Alert, App, Button, Checkbox, Input, Modal, Radio, Spin, Table, Tag } from 'antd';
import { useNavigate } from 'react-router';
import { productApi } from '../../../api/commands';
import { errorCode, errorText } from '../../../api/errors';
import type { ProductDetail, ProductScriptPreview, ScriptTemplate } from '../../../api/types';
import { useLatestRequest } from '../../../hooks/useLatestRequest';
import type { ProductScriptProps } from '../../../slots/storyboard';
import { useCurrentWorkStore } from '../../../store/currentWork';
import {
  artifactSentence,
  isProductChangedError,
  keepEnabled,
  PRODUCT_CHANGED,
  SCRIPT_NOTICE,
  scriptDoneText,
  selectionFingerprint,
} from '../logic';
import { useProductStore } from '../store';
import { BindingChip } from './BindingChip';

type Loaded =
  | { kind: 'loading' }
  | { kind: 'unbound' }
  | { kind: 'gone' }
  | { kind: 'error'; text: string }
  | { kind: 'loaded'; detail: ProductDetail };

/** "从商品生成脚本骨架": the bound product's points through a template into the chapter's shots. */
export function ProductScriptDialog({ projectId, chapterId, open, onClose, onGenerated, confirmReplace }: ProductScriptProps) {
  return open ? (
    <ScriptDialog projectId={projectId} chapterId={chapterId} open onClose={onClose} onGenerated={onGenerated} confirmReplace={confirmReplace} />
  ) : null;
}

function ScriptDialog({ projectId, chapterId, onClose, onGenerated, confirmReplace }: ProductScriptProps) {
  const { message } = App.useApp();
  const navigate = useNavigate();
  const project = useCurrentWorkStore((s) => (s.currentProject?.id === projectId ? s.currentProject : null));
  const productId = project?.product_id ?? null;

  const [templates, setTemplates] = useState<ScriptTemplate[] | null>(null);
  const [templatesError, setTemplatesError] = useState<string | null>(null);
  const [template, setTemplate] = useState<string | null>(null);
  const [loaded, setLoaded] = useState<Loaded>({ kind: 'loading' });
  const [selected, setSelected] = useState<number[]>([]);
  const [preview, setPreview] = useState<{ data: ProductScriptPreview; fingerprint: string } | null>(null);
  const [inlineError, setInlineError] = useState<string | null>(null);
  const [previewing, setPreviewing] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [mode, setMode] = useState<'append' | 'replace'>('append');
  const latest = useLatestRequest();
  const errorRef = useRef<HTMLDivElement>(null);
  const generatingRef = useRef(false);

  useEffect(() => {
    productApi.listScriptTemplates().then(
      (list) => {
        setTemplates(list ?? []);
        setTemplate((t) => t ?? list?.[0]?.id ?? null);
      },
      (e) => setTemplatesError(errorText(e)),
    );
  }, []);

  const discard = useCallback(() => {
    latest.drop();
    setPreview(null);
    setInlineError(null);
    setPreviewing(false);
  }, [latest]);

  /** Reads the bound product; `keep` narrows the old selection instead of choosing every enabled point. */
  const loadProduct = useCallback(
    async (keep?: number[]): Promise<ProductDetail | null> => {
      discard();
      if (productId === null) {
        setLoaded({ kind: 'unbound' });
        return null;
      }
      setLoaded({ kind: 'loading' });
      try {
        const detail = await productApi.getProduct(productId);
        setLoaded({ kind: 'loaded', detail });
        const enabled = detail.points.filter((p) => p.enabled !== false).map((p) => p.id);
        setSelected(keep ? keepEnabled(keep, detail.points) : enabled);
        return detail;
      } catch (e) {
        setLoaded(errorCode(e) === 'NOT_FOUND' ? { kind: 'gone' } : { kind: 'error', text: errorText(e) });
        return null;
      }
    },
    [productId, discard],
  );

  useEffect(() => {
    void loadProduct();
  }, [loadProduct]);

  const showInline = (text: string) => {
    setInlineError(text);
    requestAnimationFrame(() => errorRef.current?.scrollIntoView({ block: 'nearest' }));
  };

  const productChanged = async () => {
    await loadProduct(selected);
    showInline(PRODUCT_CHANGED);
  };

  const failed = (e: unknown) => {
    const text = errorText(e);
    if (isProductChangedError(errorCode(e), text)) {
      void productChanged();
      return;
    }
    showInline(text);
    message.error(text, 6);
  };

  const detail = loaded.kind === 'loaded' ? loaded.detail : null;
  const points = detail?.points ?? [];
  const enabled = points.filter((p) => p.enabled !== false);
  const disabledCount = points.length - enabled.length;
  const chosenTemplate = templates?.find((t) => t.id === template) ?? null;
  const fixed = chosenTemplate?.fixed_shots ?? 0;
  const total = selected.length + fixed;
  const existingShots = preview?.data.existing.shots ?? 0;
  const replacing = mode === 'replace' && existingShots > 0;

  const chooseTemplate = (id: string) => {
    if (id === template) return;
    discard();
    setTemplate(id);
  };
  const changeSelection = (next: number[]) => {
    discard();
    setSelected(next);
  };

  const runPreview = () => {
    if (!detail || !template || selected.length === 0) return;
    const fingerprint = selectionFingerprint(detail.product.id, detail.points, selected);
    const expected = total;
    setPreviewing(true);
    setInlineError(null);
    latest(
      productApi.previewProductScript(projectId, chapterId, template, selected),
      (data) => {
        setPreviewing(false);
        if (data.shots.length !== expected) {
          void productChanged();
          return;
        }
        setPreview({ data, fingerprint });
        if (data.existing.shots === 0) setMode('append');
      },
      (e) => {
        setPreviewing(false);
        failed(e);
      },
    );
  };

  const generate = () => {
    if (generatingRef.current || !preview || !template || productId === null) return;
    const shots = preview.data.shots.length;
    const run = async () => {
      if (generatingRef.current) return;
      generatingRef.current = true;
      setGenerating(true);
      try {
        // The points may have changed since the preview: generate only from what was shown.
        let fresh: ProductDetail;
        try {
          fresh = await productApi.getProduct(productId);
        } catch (e) {
          if (errorCode(e) === 'NOT_FOUND') await productChanged();
          else failed(e);
          return;
        }
        if (selectionFingerprint(fresh.product.id, fresh.points, selected) !== preview.fingerprint) {
          await productChanged();
          return;
        }
        const result = await productApi.generateProductScript(projectId, chapterId, template, selected, replacing);
        message.success(scriptDoneText(result), 8);
        onGenerated();
        onClose();
      } catch (e) {
        failed(e);
      } finally {
        generatingRef.current = false;
        setGenerating(false);
      }
    };
    if (!replacing) void run();
    else
      void confirmReplace({
        chapterId,
        fallbackCount: existingShots,
        title: '替换本章分镜',
        okText: '确认替换',
        tail: `并生成 ${shots} 个骨架分镜`,
        onOk: run,
      });
  };

  const copyDraft = async () => {
    try {
      await navigator.clipboard.writeText(preview?.data.narration_draft ?? '');
      message.success('口播稿草稿已复制');
    } catch {
      message.error('复制失败，请在文本框里手动选中复制');
    }
  };

  const pointText = (id: number | null | undefined) => (id == null ? null : points.find((p) => p.id === id)?.text ?? null);
  const toProducts = () => {
    if (!detail) return;
    useProductStore.getState().select(detail.product.id);
    onClose();
    navigate('/products');
  };

  const canPreview = !!detail && !!template && selected.length > 0 && !previewing && !generating;
  const lostSentence = preview ? artifactSentence(preview.data.existing) : '';

  return (
    <Modal
      open
      centered
      width={820}
      title="从商品生成脚本骨架"
      maskClosable={false}
      closable={!generating}
      keyboard={!generating}
      onCancel={() => {
        if (!generating) onClose();
      }}
      styles={{ body: { maxHeight: 'calc(100vh - 220px)', overflowY: 'auto' } }}
      footer={
        <>
          <Button disabled={generating} onClick={onClose}>
            取消
          </Button>
          {detail ? (
            <Button type="primary" loading={generating} disabled={!preview || previewing} onClick={generate} data-testid="script-generate">
              {replacing ? '替换并生成' : '生成骨架'}
            </Button>
          ) : null}
        </>
      }
    >
      <div className="pd-script" data-testid="product-script">
        <Alert type="warning" showIcon message={SCRIPT_NOTICE} />
        {templatesError ? <Alert type="error" showIcon message={templatesError} /> : null}

        {loaded.kind === 'loading' ? <Spin /> : null}
        {loaded.kind === 'error' ? (
          <Alert
            type="error"
            showIcon
            message="读取商品失败"
            description={loaded.text}
            action={
              <Button size="small" onClick={() => void loadProduct()}>
                重试
              </Button>
            }
          />
        ) : null}
        {loaded.kind === 'unbound' || loaded.kind === 'gone' ? (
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
        ) : null}

        {detail ? (
          <>
            <div className="pd-script-product">
              商品：<strong>{detail.product.name}</strong>
              <span className="pd-muted">
                启用卖点 {enabled.length} 条{disabledCount > 0 ? `（另有 ${disabledCount} 条已停用，不参与）` : ''}
              </span>
              <Button type="link" size="small" onClick={toProducts}>
                去商品库
              </Button>
            </div>
            {enabled.length === 0 ? (
              <Alert
                type="warning"
                showIcon
                message="这个商品还没有启用的卖点"
                description="骨架每个启用的卖点生成一镜。请先到商品库添加卖点，或把已停用的卖点重新启用。"
              />
            ) : null}

            <div className="pd-script-head">1. 选择模板</div>
            <div className="pd-script-templates">
              {(templates ?? []).map((t) => (
                <div
                  key={t.id}
                  role="button"
                  tabIndex={0}
                  className={`pd-script-template${t.id === template ? ' pd-script-template-on' : ''}`}
                  onClick={() => chooseTemplate(t.id)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter' || e.key === ' ') chooseTemplate(t.id);
                  }}
                  data-testid={`script-template-${t.id}`}
                >
                  <div className="pd-script-template-name">
                    {t.name} <Tag>固定 {t.fixed_shots} 镜</Tag>
                  </div>
                  <div className="pd-muted">{t.description}</div>
                </div>
              ))}
            </div>

            <div className="pd-script-head pd-script-points-head">
              <span>
                2. 勾选卖点（已选 {selected.length} / {enabled.length}）
                <Button type="link" size="small" disabled={selected.length === enabled.length} onClick={() => changeSelection(enabled.map((p) => p.id))}>
                  全选
                </Button>
                <Button type="link" size="small" disabled={selected.length === 0} onClick={() => changeSelection([])}>
                  清空
                </Button>
              </span>
              <span className="pd-muted" data-testid="script-total">
                将生成 {total} 镜（卖点 {selected.length} + 固定 {fixed}）
              </span>
            </div>
            <div className="pd-script-points">
              {points.map((p) =>
                p.enabled !== false ? (
                  <Checkbox
                    key={p.id}
                    checked={selected.includes(p.id)}
                    onChange={(e) =>
                      changeSelection(
                        e.target.checked
                          ? points.filter((q) => q.id === p.id || selected.includes(q.id)).map((q) => q.id)
                          : selected.filter((id) => id !== p.id),
                      )
                    }
                  >
                    {p.text}
                  </Checkbox>
                ) : (
                  <Checkbox key={p.id} checked={false} disabled>
                    {p.text} <Tag>已停用</Tag>
                  </Checkbox>
                ),
              )}
            </div>

            <div className="pd-script-preview-row">
              <Button loading={previewing} disabled={!canPreview} onClick={runPreview} data-testid="script-preview">
                预览
              </Button>
              <span className="pd-muted">{selected.length === 0 ? '至少勾选一条卖点' : '预览不会改动本章，确认后才生成'}</span>
            </div>
          </>
        ) : null}

        {inlineError ? (
          <div ref={errorRef}>
            <Alert type="error" showIcon message={inlineError} data-testid="script-error" />
          </div>
        ) : null}

        {preview ? (
          <div className="pd-script-result" data-testid="script-preview-result">
            <Alert type="warning" showIcon message={`${SCRIPT_NOTICE}。下表是将要生成的 ${preview.data.shots.length} 个镜头，生成后都能直接编辑。`} />
            <Table
              size="small"
              pagination={false}
              scroll={{ y: 240 }}
              rowKey={(_, i) => String(i)}
              dataSource={preview.data.shots.map((s, i) => ({ ...s, n: i + 1 }))}
              columns={[
                { title: '#', dataIndex: 'n', width: 44 },
                { title: '景别', dataIndex: 'shot_type', width: 60 },
                {
                  title: '画面类型',
                  dataIndex: 'visual_kind',
                  width: 84,
                  render: (v: string | undefined) => (v ? <Tag>{v}</Tag> : '—'),
                },
                { title: '口播', dataIndex: 'narration' },
                {
                  title: '关联卖点',
                  dataIndex: 'point_id',
                  width: 150,
                  render: (id: number | null | undefined) => pointText(id) ?? '—',
                },
              ]}
            />
            <div className="pd-script-head pd-script-points-head">
              <span>章节口播稿草稿（只展示 + 复制，不会写入章节正文）</span>
              <Button size="small" onClick={() => void copyDraft()}>
                复制
              </Button>
            </div>
            <Input.TextArea readOnly autoSize={{ minRows: 2, maxRows: 6 }} value={preview.data.narration_draft} />
            <div className="pd-script-mode">
              <span>本章现有 {existingShots} 个分镜</span>
              <Radio.Group value={mode} onChange={(e) => setMode(e.target.value as 'append' | 'replace')}>
                <Radio value="append">追加到末尾</Radio>
                <Radio value="replace" disabled={existingShots === 0}>
                  替换本章分镜
                </Radio>
              </Radio.Group>
            </div>
            {replacing ? <div className="pd-muted">{lostSentence || '替换前会再确认一次'}</div> : null}
          </div>
        ) : null}
      </div>
    </Modal>
  );
}
