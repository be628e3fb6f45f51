// The product library's command sequences with their messages.
import { productApi } from '../../api/commands';
import { errorText } from '../../api/errors';
import type { ProductInput } from '../../api/records';
import { feedback, type Feedback } from '../../lib/feedback';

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
