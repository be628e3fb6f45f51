import { useEffect, useMemo, useState } from 'react';
import { productApi } from '../../api/commands';
import type { Product } from '../../api/records';
import { sameLabelIds, twinDetails } from './logic';

/**
 * What tells apart the products that share a name and brand (see
 * `twinDetails`); their selling points are counted by reading those products
 * alone, and until then the other facets tell them apart.
 */
export function useTwinDetails(products: readonly Product[]): Map<number, string> {
  const [pointCounts, setPointCounts] = useState<ReadonlyMap<number, number>>(new Map());
  const twins = sameLabelIds(products).join(',');
  useEffect(() => {
    if (!twins) return;
    let live = true;
    void Promise.all(
      twins.split(',').map((id) =>
        productApi.getProduct(Number(id)).then(
          (d) => [Number(id), d.points.length] as const,
          () => null,
        ),
      ),
    ).then((counts) => {
      if (live) setPointCounts(new Map(counts.filter((c) => c !== null)));
    });
    return () => {
      live = false;
    };
  }, [twins]);
  return useMemo(() => twinDetails(products, pointCounts), [products, pointCounts]);
}
