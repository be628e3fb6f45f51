import { useCallback, useEffect, useReducer } from 'react';
import { Button, Drawer, Select, Space } from 'antd';
import { ImportOutlined } from '@ant-design/icons';
import { contentType, visualKinds } from '../../../../api/contentTypes';
import { useLatestRequest } from '../../../../hooks/useLatestRequest';
import type { MaterialLibraryProps } from '../../../../slots/storyboard';
import { useCurrentWorkStore } from '../../../../store/currentWork';
import { MATERIAL_VIEWS } from '../../logic';
import { useProductStore } from '../../store';
import { confirmRemoveMaterial, importMaterials, loadMaterials } from '../actions';
import { MATERIAL_START, materialBinding, materialReducer } from '../logic';
import { MaterialEditDialog } from './MaterialEditDialog';
import { MaterialTable } from './MaterialTable';

/** The material library ("科普素材库", "带货素材库" in a product work): the private stock footage, its tags and keywords, and which product owns it. */
export function MaterialLibrary({ open, onClose }: MaterialLibraryProps) {
  const project = useCurrentWorkStore((s) => s.currentProject);
  const products = useProductStore((s) => s.products);
  const productsLoaded = useProductStore((s) => s.loaded);
  const productWork = !!project && contentType(project.content_type).hasProductCard;
  const boundId = productWork ? (project?.product_id ?? null) : null;
  const { bound, boundProduct, deleted } = materialBinding(boundId, products, productsLoaded);
  const [s, dispatch] = useReducer(materialReducer, MATERIAL_START);
  const latest = useLatestRequest();

  const reload = useCallback(() => loadMaterials(latest, s.view, boundId, dispatch), [latest, s.view, boundId]);
  useEffect(() => {
    if (open) reload();
  }, [open, reload]);
  useEffect(() => {
    if (open && bound) void useProductStore.getState().refreshList();
  }, [open, bound]);

  const owner = bound && !deleted && s.importOwner === 'product' ? boundId : null;
  const importFiles = async () => {
    if (s.importing) return;
    if (await importMaterials({ owner, bound, view: s.view, dispatch })) reload();
  };

  return (
    <Drawer
      open={open}
      onClose={onClose}
      placement="right"
      width={580}
      rootClassName="pd-material-drawer"
      title={productWork ? '带货素材库' : '科普素材库'}
      extra={
        <Button type="primary" icon={<ImportOutlined />} loading={s.importing} onClick={() => void importFiles()} data-testid="material-import">
          导入素材
        </Button>
      }
    >
      <div className="pd-materials" data-testid="material-library">
        <div className="pd-muted">
          导入你的实拍空镜 / 图表 / 素材并打标签、关键词；「一键铺满」会按每镜检索词从这里匹配填充画面。 素材越多、标签越贴切，铺满越准。
        </div>
        {bound ? (
          <>
            <div>
              {deleted
                ? '本作品绑定的商品已删除：一键铺满仍只用它名下的素材和通用素材；新导入的素材只能归为通用。'
                : `本作品绑定了商品「${boundProduct?.name ?? '…'}」：一键铺满只会用该商品名下的素材和通用素材。`}
            </div>
            <Space wrap>
              <span>显示</span>
              <Select
                size="small"
                value={s.view}
                onChange={(view) => dispatch({ type: 'set', fields: { view } })}
                options={MATERIAL_VIEWS.map((v) => ({ value: v.value, label: v.label }))}
                style={{ width: 150 }}
                aria-label="显示"
              />
              <span>导入归属</span>
              <Select
                size="small"
                style={{ width: 120 }}
                value={deleted ? 'general' : s.importOwner}
                disabled={deleted}
                onChange={(o) => dispatch({ type: 'set', fields: { importOwner: o } })}
                options={[
                  { value: 'product', label: '当前商品' },
                  { value: 'general', label: '通用素材' },
                ]}
                aria-label="导入归属"
              />
            </Space>
          </>
        ) : null}
        <MaterialTable
          items={s.items}
          loading={s.loading}
          boundId={boundId}
          products={products}
          onEdit={(item) => dispatch({ type: 'set', fields: { editing: item } })}
          onRemove={(m) => confirmRemoveMaterial(m, reload)}
        />
      </div>
      {s.editing ? (
        <MaterialEditDialog
          item={s.editing}
          bound={bound}
          kinds={visualKinds('free')}
          onClose={() => dispatch({ type: 'set', fields: { editing: null } })}
          onSaved={() => {
            dispatch({ type: 'set', fields: { editing: null } });
            reload();
          }}
        />
      ) : null}
    </Drawer>
  );
}
