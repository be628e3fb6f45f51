import { Alert, Button, Checkbox, Tag } from 'antd';
import type { ProductDetail, ScriptTemplate } from '../../../../api/types';
import { toggledSelection, type scriptView } from '../logic';

type View = ReturnType<typeof scriptView>;

interface Props {
  detail: ProductDetail;
  view: View;
  templates: ScriptTemplate[] | null;
  template: string | null;
  selected: number[];
  previewing: boolean;
  onProducts(): void;
  onTemplate(id: string): void;
  onSelect(ids: number[]): void;
  onPreview(): void;
}

/** The product, the template and the ticked points, and 预览. */
export function ScriptChoices({ detail, view, templates, template, selected, previewing, onProducts, onTemplate, onSelect, onPreview }: Props) {
  const { points, enabled, disabledCount, fixed, total, canPreview } = view;
  return (
    <>
      <div className="pd-script-product">
        商品：<strong>{detail.product.name}</strong>
        <span className="pd-muted">
          启用卖点 {enabled.length} 条{disabledCount > 0 ? `（另有 ${disabledCount} 条已停用，不参与）` : ''}
        </span>
        <Button type="link" size="small" onClick={onProducts}>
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
            onClick={() => onTemplate(t.id)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || e.key === ' ') onTemplate(t.id);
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
          <Button type="link" size="small" disabled={selected.length === enabled.length} onClick={() => onSelect(enabled.map((p) => p.id))}>
            全选
          </Button>
          <Button type="link" size="small" disabled={selected.length === 0} onClick={() => onSelect([])}>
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
            <Checkbox key={p.id} checked={selected.includes(p.id)} onChange={(e) => onSelect(toggledSelection(points, selected, p.id, e.target.checked))}>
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
        <Button loading={previewing} disabled={!canPreview} onClick={onPreview} data-testid="script-preview">
          预览
        </Button>
        <span className="pd-muted">{selected.length === 0 ? '至少勾选一条卖点' : '预览不会改动本章，确认后才生成'}</span>
      </div>
    </>
  );
}
