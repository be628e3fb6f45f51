import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../api/invoke';
import { deferred, fakeTransport } from '../../test/fakeTransport';
import { useProductStore } from './store';

afterEach(() => setTransport(null));

describe('product list', () => {
  it('two quick refreshes answered in reverse order keep the later answer', async () => {
    const answers = [deferred(), deferred()];
    let n = 0;
    setTransport(fakeTransport({ list_products: () => answers[n++].promise }).transport);
    const store = useProductStore.getState();
    const a = store.refreshList();
    const b = store.refreshList();
    answers[1].resolve([{ id: 2, name: '新', brand: '' }]);
    await expect(b).resolves.toBe(true);
    answers[0].resolve([{ id: 1, name: '旧', brand: '' }]);
    await expect(a).resolves.toBe(false);
    expect(useProductStore.getState()).toMatchObject({ products: [{ id: 2 }], loaded: true, loading: false, error: null });
  });

  it('a failure of the latest call keeps the list and records the text', async () => {
    setTransport(
      fakeTransport({
        list_products: () => {
          throw { code: 'DATABASE_ERROR', message: '数据库错误: busy' };
        },
      }).transport,
    );
    await expect(useProductStore.getState().refreshList()).resolves.toBe(false);
    expect(useProductStore.getState()).toMatchObject({ loading: false, error: '数据库错误: busy', products: [{ id: 2 }] });
  });
});
