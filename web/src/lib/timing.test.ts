import { expect, it } from 'vitest';
import { throttled } from './timing';

it('throttled runs at most once per gap', () => {
  let t = 0;
  let runs = 0;
  const run = throttled(() => runs++, 1000, () => t);
  run();
  t = 999;
  run();
  t = 1000;
  run();
  expect(runs).toBe(2);
});
