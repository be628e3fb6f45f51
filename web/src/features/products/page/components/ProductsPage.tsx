import { useCallback, useEffect, useMemo, useReducer, useRef } from 'react';
import { App, Button, Empty, Input, Spin } from 'antd';
import { useBlocker } from 'react-router';
import { dragRegionHandlers } from '../../../../components/WindowControls';
import { useRefreshOnFocus } from '../../../../hooks/useRefreshOnFocus';
import { useProductPlaceStore } from '../../../../store/productPlace';
import { boundWorksLine, filterProducts, PRODUCT_LIMITS, settledSelection, type NormalizedProduct } from '../../logic';
import { useProductStore } from '../../store';
import { useTwinDetails } from '../../useTwinDetails';
import { ImportDialog } from '../../csv/components/ImportDialog';
import { NewProductDialog } from '../../components/NewProductDialog';
import { boundWorkTitles, deleteProduct, listAndSelect, loadDetail, loadVoices, saveProduct } from '../actions';
import { PAGE_START, pageReducer } from '../logic';
import { ProductDetailPane } from './ProductDetailPane';
import { ProductList } from './ProductList';
import { cancelPlaceMark, markPlace } from './placeMark';
import { useLeaveGuard } from './useLeaveGuard';

/** "/products": the product library, one product at a time. */
export function ProductsPage() {
  const { modal } = App.useApp();
  const products = useProductStore((s) => s.products);
  const loaded = useProductStore((s) => s.loaded);
  const listError = useProductStore((s) => s.error);
  const selectedId = useProductStore((s) => s.selectedId);
  const [s, dispatch] = useReducer(pageReducer, PAGE_START);
  const pageRef = useRef<HTMLDivElement>(null);
  // What tells apart the products that share a name and brand.
  const twins = useTwinDetails(products);
  const dirtyRef = useRef(false);
  dirtyRef.current = s.dirty;
  const loadSeq = useRef(0);
  const reload = useCallback((id: number | null, silent = false) => loadDetail(loadSeq, id, dispatch, silent), []);

  useEffect(() => loadVoices(dispatch), []);

  useRefreshOnFocus(() => {
    void useProductStore.getState().refreshList();
    const id = useProductStore.getState().selectedId;
    if (id !== null) void reload(id, true);
  });

  // The list decides the selection once it is there.
  useEffect(() => {
    if (!loaded) return;
    const next = settledSelection(products, selectedId);
    if (next !== selectedId) useProductStore.getState().select(next);
  }, [loaded, products, selectedId]);

  useEffect(() => {
    dispatch({ type: 'selected', id: selectedId });
    void reload(selectedId);
    return cancelPlaceMark;
  }, [selectedId, reload]);

  // A place another page asked for (a work's compliance finding): its product
  // is selected, and the place marked once that product's detail stands.
  const asked = useProductPlaceStore((st) => st.request);
  useEffect(() => {
    if (asked && asked.productId !== selectedId && !dirtyRef.current) useProductStore.getState().select(asked.productId);
  }, [asked, selectedId]);
  useEffect(() => {
    if (!asked || s.detail?.product.id !== asked.productId) return;
    const place = useProductPlaceStore.getState().take(asked.productId);
    if (!place) return;
    dispatch({ type: 'set', fields: { tab: place.kind === 'point' ? 'points' : 'card' } });
    markPlace(pageRef.current, place);
  }, [asked, s.detail]);

  useLeaveGuard(useBlocker(({ currentLocation, nextLocation }) => s.dirty && currentLocation.pathname !== nextLocation.pathname));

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
        dispatch({ type: 'dirty', dirty: false });
        useProductStore.getState().select(id);
      },
    });
  };

  const save = async (changes: Partial<NormalizedProduct>): Promise<boolean> => {
    if (!s.detail) return false;
    const id = s.detail.product.id;
    const done = await saveProduct(id, changes);
    if (done) void Promise.all([reload(id, true), useProductStore.getState().refreshList()]);
    return done;
  };

  const remove = async () => {
    if (!s.detail) return;
    const { product, points } = s.detail;
    const titles = await boundWorkTitles(product.id);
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
        await deleteProduct(product.id);
        dispatch({ type: 'gone' });
      },
    });
  };

  const shown = useMemo(() => filterProducts(products, s.search), [products, s.search]);
  const firstLoad = !loaded && !listError;

  const main = () => {
    if (s.detail && s.detail.product.id === selectedId)
      return (
        <ProductDetailPane
          detail={s.detail}
          voices={s.voices}
          tab={s.tab}
          checking={s.checking === s.detail.product.id}
          onTab={(tab) => dispatch({ type: 'set', fields: { tab } })}
          onCheck={(on) => dispatch({ type: 'set', fields: { checking: on ? selectedId : null } })}
          onDirty={(dirty) => dispatch({ type: 'dirty', dirty })}
          onSave={save}
          onRemove={() => void remove()}
          onReload={() => reload(selectedId, true)}
        />
      );
    if (s.detailLoading || firstLoad) return <Spin style={{ display: 'block', margin: '80px auto' }} />;
    if (loaded && products.length === 0)
      return (
        <Empty description="商品库是卖点、参数、禁用词的唯一事实源，建好后可以绑定到带货作品。">
          <Button type="primary" onClick={() => dispatch({ type: 'set', fields: { creating: true } })}>
            新建商品
          </Button>{' '}
          <Button onClick={() => dispatch({ type: 'set', fields: { importing: true } })}>导入 CSV</Button>
        </Empty>
      );
    return null;
  };

  return (
    <div className={`pd-page${s.checking !== null ? ' pd-checking' : ''}`} data-testid="products-page" ref={pageRef}>
      <header className="pd-header" {...dragRegionHandlers()}>
        <h1 className="pd-title">商品库</h1>
        {loaded ? (
          <span className="pd-muted" data-testid="product-count">
            {products.length} / {PRODUCT_LIMITS.products} 个商品
          </span>
        ) : null}
        <span className="pd-grow" />
        <Button onClick={() => dispatch({ type: 'set', fields: { importing: true } })}>导入 CSV</Button>
        <Button type="primary" onClick={() => dispatch({ type: 'set', fields: { creating: true } })}>
          新建商品
        </Button>
      </header>
      <div className="pd-body">
        <aside className="pd-list">
          <Input allowClear placeholder="搜索名称 / 品牌 / 品类" value={s.search} onChange={(e) => dispatch({ type: 'set', fields: { search: e.target.value } })} />
          <ProductList shown={shown} total={products.length} loaded={loaded} error={listError} selectedId={selectedId} twins={twins} onChoose={choose} />
        </aside>
        <main className="pd-main">{main()}</main>
      </div>
      <NewProductDialog
        open={s.creating}
        onCancel={() => dispatch({ type: 'set', fields: { creating: false } })}
        onCreated={(id) => {
          dispatch({ type: 'set', fields: { creating: false } });
          listAndSelect(id);
        }}
      />
      {s.importing ? (
        <ImportDialog
          onClose={() => dispatch({ type: 'set', fields: { importing: false } })}
          onImported={(firstId) => {
            dispatch({ type: 'set', fields: { importing: false } });
            listAndSelect(firstId);
          }}
        />
      ) : null}
    </div>
  );
}
