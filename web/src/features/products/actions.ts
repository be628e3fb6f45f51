// The product library's command sequences with their messages.
import { materialApi, productApi, projectApi } from '../../api/commands';
import { errorText, reportFailure } from '../../api/errors';
import { platform } from '../../api/platform';
import type { ProductInput } from '../../api/records';
import type { MaterialFillResult } from '../../api/types';
import { feedback, type Feedback } from '../../lib/feedback';
import { useCurrentWorkStore } from '../../store/currentWork';

/** A new product from the short form; its id, or null with the error shown. */
export async function createProduct(input: ProductInput, fb: Feedback = feedback()): Promise<number | null> {
  try {
    const id = await productApi.createProduct(input);
    fb.message.success('商品已创建');
    return id;
  } catch (e) {
    fb.message.error(errorText(e));
    return null;
  }
}

/** Binds the work to a product (null unbinds); `settle` runs however it ends. */
export function bindProduct(projectId: number, productId: number | null, onDone: () => void, settle: () => void): Promise<void> {
  return reportFailure(
    feedback().message,
    async () => {
      await productApi.setProjectProduct(projectId, productId);
      feedback().message.success(productId === null ? '已解绑商品' : '已绑定商品');
      onDone();
    },
    settle,
  );
}

/** The current work read again after its binding changed. */
export async function refreshCurrentWork(projectId: number): Promise<void> {
  try {
    useCurrentWorkStore.getState().setCurrentProject(await projectApi.getProject(projectId));
  } catch (e) {
    feedback().message.error(errorText(e));
  }
}

/** Exports the reshoot list into a folder the writer picks; the folder written, or null. */
export async function exportReshoots(projectId: number, chapterId: number, reshoot: MaterialFillResult['reshoot'], settle: () => void): Promise<string | null> {
  let dir: string | null = null;
  await reportFailure(
    feedback().message,
    async () => {
      const picked = await platform.openDialog({ directory: true, title: '选择补拍清单的导出位置（会在里面新建一个文件夹）' });
      const dest = Array.isArray(picked) ? picked[0] : picked;
      if (!dest) return;
      const r = await materialApi.exportReshootList(projectId, chapterId, reshoot, dest);
      feedback().message.success(`补拍清单已导出（${r.count} 镜）`);
      dir = r.dir;
    },
    settle,
  );
  return dir;
}
