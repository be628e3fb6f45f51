import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Alert, App, Button, Empty, Input, Spin, Tabs, Tag } from 'antd';
import { SafetyCertificateOutlined } from '@ant-design/icons';
import { useBlocker } from 'react-router';
import { aiApi, productApi, projectApi } from '../../../api/commands';
import { errorCode, errorText } from '../../../api/errors';
import type { ProductDetail, TtsVoice } from '../../../api/types';
import { useRefreshOnFocus } from '../../../hooks/useRefreshOnFocus';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { features } from '../../../lib/features';
import { cancelMark, markWhenShown } from '../../../lib/markPlace';
import { productsSlots, type ProductTextPlace } from '../../../slots/products';
import { useProductPlaceStore } from '../../../store/productPlace';
import { boundWorksLine, cardFieldOf, filterProducts, PRODUCT_LIMITS, productSubline, settledSelection, type NormalizedProduct } from '../logic';
import { useProductStore } from '../store';
import { useTwinDetails } from '../useTwinDetails';
import { ImportDialog } from './ImportDialog';
import { NewProductDialog } from './NewProductDialog';
import { PointsTab } from './PointsTab';
import { ProductForm } from './ProductForm';
import './products.css';

/** The list read again, then `id` (a new product) selected; null selects none. */
function listAndSelect(id: number | null): void {
  void useProductStore
    .getState()
    .refreshList()
    .then(() => {
      if (id !== null) useProductStore.getState().select(id);
    });
}

/** The element a finding's place stands for: a selling point's row, or the card field's form item. */
function placeElement(root: HTMLElement, place: ProductTextPlace): HTMLElement | null {
  if (place.kind === 'point') return root.querySelector<HTMLElement>(`[data-point-id="${place.id}"]`);
  const field = cardFieldOf(place.field);
  if (!field) return null;
  const form = root.querySelector('[data-testid="product-form"]');
  const control = field === 'specs' ? form?.querySelector('.pd-specs') : form?.querySelector(`#${field}`);
  return control?.closest<HTMLElement>('.ant-form-item') ?? null;
}

const LOCATE_CHANNEL = 'product-place';

/** Scrolls to the place and outlines it for a moment, once its tab shows it (a hidden pane keeps its rows). */
function markPlace(root: HTMLElement | null, place: ProductTextPlace): void {
  markWhenShown(LOCATE_CHANNEL, root, (r) => placeElement(r, place), {
    show: (el) => {
      el.scrollIntoView({ block: 'center' });
      const target = place.kind === 'product' ? el.querySelector<HTMLElement>('input, textarea') : el;
      target?.focus({ preventScroll: true });
    },
    outline: { className: 'pd-located', ms: 1400 },
  });
}

/** "/products": the product library, one product at a time. */
export function ProductsPage() {
  const { message, modal } = App.useApp();
  const products = useProductStore((s) => s.products);
  const loaded = useProductStore((s) => s.loaded);
  const listError = useProductStore((s) => s.error);
  const selectedId = useProductStore((s) => s.selectedId);
  const [search, setSearch] = useState('');
  const [detail, setDetail] = useState<ProductDetail | null>(null);
  const [detailLoading, setDetailLoading] = useState(false);
  const [voices, setVoices] = useState<TtsVoice[]>([]);
  const [dirty, setDirty] = useState(false);
  const [creating, setCreating] = useState(false);
  const [importing, setImporting] = useState(false);
  // The product whose compliance drawer is open; another selection closes it.
  const [checking, setChecking] = useState<number | null>(null);
  const [tab, setTab] = useState('card');
  const pageRef = useRef<HTMLDivElement>(null);
  const ProductCompliance = productsSlots.ProductCompliance;
  // What tells apart the products that share a name and brand.
  const twins = useTwinDetails(products);
  const dirtyRef = useRef(false);
  dirtyRef.current = dirty;
  const loadSeq = useRef(0);

  const loadDetail = useCallback(
    async (id: number | null, silent = false) => {
      const mine = ++loadSeq.current;
      if (id === null) {
        setDetail(null);
        setDetailLoading(false);
        return;
      }
      if (!silent) setDetailLoading(true);
      try {
        const d = await productApi.getProduct(id);
        if (mine !== loadSeq.current) return;
        setDetail(d);
      } catch (e) {
        if (mine !== loadSeq.current) return;
        if (errorCode(e) === 'NOT_FOUND') {
          message.warning('这个商品已被删除');
          setDetail(null);
          setDirty(false);
          useProductStore.getState().select(null);
          void useProductStore.getState().refreshList();
        } else {
          message.error(errorText(e));
        }
      } finally {
        if (mine === loadSeq.current) setDetailLoading(false);
      }
    },
    [message],
  );

  useEffect(() => {
    if (!features.voices) return;
    aiApi.listTtsVoices().then(
      (v) => setVoices(v ?? []),
      () => setVoices([]),
    );
  }, []);

  useRefreshOnFocus(() => {
    void useProductStore.getState().refreshList();
    const id = useProductStore.getState().selectedId;
    if (id !== null) void loadDetail(id, true);
  });

  // The list decides the selection once it is there.
  useEffect(() => {
    if (!loaded) return;
    const next = settledSelection(products, selectedId);
    if (next !== selectedId) useProductStore.getState().select(next);
  }, [loaded, products, selectedId]);

  useEffect(() => {
    setDetail((d) => (d && d.product.id === selectedId ? d : null));
    setTab('card');
    void loadDetail(selectedId);
    // A place still awaited belongs to the product left.
    return () => cancelMark(LOCATE_CHANNEL);
  }, [selectedId, loadDetail]);

  // A place another page asked for (a work's compliance finding): its product
  // is selected, and the place marked once that product's detail stands.
  const asked = useProductPlaceStore((s) => s.request);
  useEffect(() => {
    if (asked && asked.productId !== selectedId && !dirtyRef.current) useProductStore.getState().select(asked.productId);
  }, [asked, selectedId]);
  useEffect(() => {
    if (!asked || detail?.product.id !== asked.productId) return;
    const place = useProductPlaceStore.getState().take(asked.productId);
    if (!place) return;
    setTab(place.kind === 'point' ? 'points' : 'card');
    markPlace(pageRef.current, place);
  }, [asked, detail]);

  const blocker = useBlocker(({ currentLocation, nextLocation }) => dirty && currentLocation.pathname !== nextLocation.pathname);
  const asking = useRef(false);
  useEffect(() => {
    if (blocker.state !== 'blocked' || asking.current) return;
    asking.current = true;
    modal.confirm({
      title: '放弃未保存的修改？',
      content: '商品基本信息有未保存的修改，离开后会丢失。',
      okText: '放弃并离开',
      okButtonProps: { danger: true },
      cancelText: '继续编辑',
      autoFocusButton: 'cancel',
      onOk: () => blocker.proceed(),
      onCancel: () => blocker.reset(),
      afterClose: () => {
        asking.current = false;
      },
    });
  }, [blocker, modal]);

  const choose = (id: number) => {
    if (id === selectedId) return;
    if (!dirtyRef.current) return useProductStore.getState().select(id);
    modal.confirm({
      title: '放弃未保存的修改？',
      content: '当前商品的基本信息有未保存的修改，切换后会丢失。',
      okText: '放弃并切换',
      okButtonProps: { danger: true },
      cancelText: '继续编辑',
      autoFocusButton: 'cancel',
      onOk: () => {
        setDirty(false);
        useProductStore.getState().select(id);
      },
    });
  };

  const afterChange = async (id: number) => {
    await Promise.all([loadDetail(id, true), useProductStore.getState().refreshList()]);
  };

  const save = async (changes: Partial<NormalizedProduct>): Promise<boolean> => {
    if (!detail) return false;
    const id = detail.product.id;
    try {
      const name = changes.name ?? (await productApi.getProduct(id)).product.name;
      await productApi.updateProduct(id, { ...changes, name });
      message.success('商品信息已保存');
      void afterChange(id);
      return true;
    } catch (e) {
      message.error(errorText(e));
      return false;
    }
  };

  const remove = async () => {
    if (!detail) return;
    const { product, points } = detail;
    const titles = await projectApi.listProjects().then(
      (works) => works.filter((w) => w.product_id === product.id).map((w) => w.title),
      () => [] as string[],
    );
    modal.confirm({
      title: `删除商品「${product.name}」？`,
      content: (
        <div data-testid="delete-product-question">
          <div>商品和它的 {points.length} 条卖点会一并删除，界面上不能恢复。</div>
          <div className={titles.length ? 'pd-warn' : 'pd-muted'}>{boundWorksLine(titles)}</div>
        </div>
      ),
      okText: '删除',
      okButtonProps: { danger: true },
      cancelText: '取消',
      autoFocusButton: 'cancel',
      onOk: async () => {
        try {
          await productApi.deleteProduct(product.id);
        } catch (e) {
          message.error(errorText(e));
          // Keeps the question open.
          throw e;
        }
        message.success('商品已删除');
        setDirty(false);
        setDetail(null);
        useProductStore.getState().select(null);
        void useProductStore.getState().refreshList();
      },
    });
  };

  const shown = useMemo(() => filterProducts(products, search), [products, search]);
  const firstLoad = !loaded && !listError;

  const listBody = () => {
    if (firstLoad) return <Spin style={{ display: 'block', margin: '40px auto' }} />;
    if (!loaded && listError)
      return (
        <Alert
          type="error"
          showIcon
          message="商品列表加载失败"
          description={listError}
          action={<Button size="small" onClick={() => void useProductStore.getState().refreshList()}>重试</Button>}
        />
      );
    if (shown.length === 0) return <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} description={products.length ? '没有匹配的商品' : '还没有商品'} />;
    return (
      <div className="pd-items" role="listbox" aria-label="商品列表">
        {shown.map((p) => (
          <div
            key={p.id}
            role="option"
            tabIndex={0}
            aria-selected={p.id === selectedId}
            data-product-id={p.id}
            className={`pd-item${p.id === selectedId ? ' pd-item-on' : ''}`}
            onClick={() => choose(p.id)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                choose(p.id);
              }
            }}
          >
            <div className="pd-item-name">
              <span>{p.name}</span>
              {p.risk_level === 'strict' ? <Tag color="warning">严格</Tag> : null}
            </div>
            <div className="pd-item-sub">
              {twins.has(p.id) ? <span className="pd-item-twin">{twins.get(p.id)} · </span> : null}
              {productSubline(p)}
            </div>
          </div>
        ))}
      </div>
    );
  };

  const main = () => {
    if (detail && detail.product.id === selectedId) {
      const { product, points } = detail;
      return (
        <div className="pd-detail" data-testid="product-detail">
          <div className="pd-detail-head">
            <div>
              <h2 className="pd-detail-name">{product.name}</h2>
              <div className="pd-muted">
                创建于 {product.created_at} · 最近修改 {product.updated_at}
              </div>
            </div>
            <Button danger onClick={() => void remove()}>
              删除商品
            </Button>
          </div>
          <Tabs
            activeKey={tab}
            onChange={setTab}
            tabBarExtraContent={
              ProductCompliance ? (
                <Button icon={<SafetyCertificateOutlined />} onClick={() => setChecking(product.id)}>
                  对该商品做合规体检
                </Button>
              ) : null
            }
            items={[
              {
                key: 'card',
                label: '基本信息',
                children: <ProductForm key={product.id} product={product} voices={voices} onDirty={setDirty} onSave={save} />,
              },
              {
                key: 'points',
                label: `卖点库（${points.length}）`,
                children: <PointsTab productId={product.id} points={points} onReload={() => loadDetail(product.id, true)} />,
              },
            ]}
          />
          {ProductCompliance ? (
            <ProductCompliance
              open={checking === product.id}
              onClose={() => setChecking(null)}
              productId={product.id}
              productName={product.name}
              onLocate={(place) => useProductPlaceStore.getState().ask({ productId: product.id, place })}
            />
          ) : null}
        </div>
      );
    }
    if (detailLoading || firstLoad) return <Spin style={{ display: 'block', margin: '80px auto' }} />;
    if (loaded && products.length === 0)
      return (
        <Empty description="商品库是卖点、参数、禁用词的唯一事实源，建好后可以绑定到带货作品。">
          <Button type="primary" onClick={() => setCreating(true)}>
            新建商品
          </Button>{' '}
          <Button onClick={() => setImporting(true)}>导入 CSV</Button>
        </Empty>
      );
    return null;
  };

  return (
    <div className={`pd-page${checking !== null ? ' pd-checking' : ''}`} data-testid="products-page" ref={pageRef}>
      <header className="pd-header" {...dragRegionHandlers()}>
        <h1 className="pd-title">商品库</h1>
        {loaded ? (
          <span className="pd-muted" data-testid="product-count">
            {products.length} / {PRODUCT_LIMITS.products} 个商品
          </span>
        ) : null}
        <span className="pd-grow" />
        <Button onClick={() => setImporting(true)}>导入 CSV</Button>
        <Button type="primary" onClick={() => setCreating(true)}>
          新建商品
        </Button>
      </header>
      <div className="pd-body">
        <aside className="pd-list">
          <Input allowClear placeholder="搜索名称 / 品牌 / 品类" value={search} onChange={(e) => setSearch(e.target.value)} />
          {listBody()}
        </aside>
        <main className="pd-main">{main()}</main>
      </div>
      <NewProductDialog
        open={creating}
        onCancel={() => setCreating(false)}
        onCreated={(id) => {
          setCreating(false);
          listAndSelect(id);
        }}
      />
      {importing ? (
        <ImportDialog
          onClose={() => setImporting(false)}
          onImported={(firstId) => {
            setImporting(false);
            listAndSelect(firstId);
          }}
        />
      ) : null}
    </div>
  );
}
