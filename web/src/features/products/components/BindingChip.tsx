import { useState } from 'react';
import { Alert, Button, Modal, Tooltip } from 'antd';
import { ShoppingOutlined, WarningOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { useRefreshOnFocus } from '../../../hooks/useRefreshOnFocus';
import type { ProductBarProps } from '../../../slots/workspace';
import { bindProduct, refreshCurrentWork } from '../actions';
import { bindingState } from '../logic';
import { useProductStore } from '../store';
import { ProductPicker } from './ProductPicker';

/** The work's product: a chip that names it and opens the binding dialog. */
export function BindingChip({ project, maxWidth }: ProductBarProps) {
  const products = useProductStore((s) => s.products);
  const loaded = useProductStore((s) => s.loaded);
  const [open, setOpen] = useState(false);
  useRefreshOnFocus(() => void useProductStore.getState().refreshList());
  const state = bindingState(project.product_id ?? null, products, loaded);

  const done = () => {
    setOpen(false);
    void refreshCurrentWork(project.id);
  };

  return (
    <>
      <Tooltip title={state.tip}>
        <Button
          size="small"
          variant={state.kind === 'unbound' ? 'text' : 'outlined'}
          color={state.kind === 'bound' ? 'primary' : state.kind === 'deleted' ? 'orange' : 'default'}
          data-testid="product-chip"
          className={`pd-chip pd-chip-${state.kind}`}
          style={{ maxWidth }}
          icon={state.kind === 'deleted' ? <WarningOutlined /> : <ShoppingOutlined />}
          onClick={() => setOpen(true)}
        >
          <span className="pd-chip-label">{state.label}</span>
        </Button>
      </Tooltip>
      {open ? (
        <BindingDialog
          projectId={project.id}
          title={project.title}
          state={state}
          onCancel={() => setOpen(false)}
          onDone={done}
        />
      ) : null}
    </>
  );
}

interface DialogProps {
  projectId: number;
  title: string;
  state: ReturnType<typeof bindingState>;
  onCancel(): void;
  onDone(): void;
}

function BindingDialog({ projectId, title, state, onCancel, onDone }: DialogProps) {
  const navigate = useNavigate();
  const bound = state.kind !== 'unbound';
  const current = state.kind === 'bound' ? state.productId : null;
  const [chosen, setChosen] = useState<number | null>(current);
  const [busy, setBusy] = useState(false);

  const send = async (productId: number | null) => {
    if (busy) return;
    setBusy(true);
    await bindProduct(projectId, productId, onDone, () => setBusy(false));
  };

  const intro =
    state.kind === 'deleted' ? (
      '该作品绑定的商品已删除，请重新绑定。作品内容不受影响，重新绑定后才能继续使用商品卖点。'
    ) : state.kind === 'bound' ? (
      <>
        当前绑定：<strong>{state.name}</strong>
      </>
    ) : (
      '绑定后，脚本骨架与素材铺满会按这个商品的卖点和素材范围来；不绑定则一切照旧。'
    );

  return (
    <Modal
      open
      title={bound ? '更换 / 解绑商品' : '绑定商品'}
      maskClosable={false}
      onCancel={onCancel}
      footer={
        <div className="pd-binding-foot">
          {bound ? (
            <Button danger loading={busy && chosen === null} onClick={() => void send(null)}>
              解绑
            </Button>
          ) : null}
          <span className="pd-grow" />
          <Button onClick={onCancel}>取消</Button>
          <Button type="primary" loading={busy} disabled={chosen === null || chosen === current} onClick={() => void send(chosen)}>
            {state.kind === 'bound' ? '更换' : '绑定'}
          </Button>
        </div>
      }
    >
      <div className="pd-import" data-testid="binding-dialog">
        <div>{intro}</div>
        <ProductPicker value={chosen} onChange={setChosen} defaultNewName={title} />
        {state.kind === 'bound' && chosen !== null && chosen !== current ? (
          <Alert type="warning" showIcon message="更换为另一个商品后，本作品分镜上关联的旧商品卖点会被清除关联（分镜文字不变）。" />
        ) : null}
        {state.kind === 'bound' ? (
          <Button
            type="link"
            style={{ padding: 0, alignSelf: 'flex-start' }}
            onClick={() => {
              useProductStore.getState().select(state.productId);
              onCancel();
              navigate('/products');
            }}
          >
            去商品库查看 / 编辑这个商品
          </Button>
        ) : null}
      </div>
    </Modal>
  );
}
