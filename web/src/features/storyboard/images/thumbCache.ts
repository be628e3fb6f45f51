// Candidate thumbnails for every strip on the page: at most three reads at a
// time, one read per image however many tiles ask, and the last 150 kept, so
// scrolling a long storyboard does not flood the back end or the memory.
import { storyboardApi } from '../../../api/commands';

export const THUMB_EDGE = 256;
const CACHE_LIMIT = 150;
const MAX_READS = 3;

type Reader = (imageId: number, maxEdge: number) => Promise<string>;

export function createThumbLoader(read: Reader, limit = CACHE_LIMIT, maxReads = MAX_READS) {
  // A Map keeps insertion order: the first key is the least recently used.
  const cache = new Map<number, string>();
  const inflight = new Map<number, Promise<string>>();
  const waiting: Array<() => void> = [];
  let running = 0;

  const slot = () =>
    new Promise<void>((resolve) => {
      if (running < maxReads) {
        running++;
        resolve();
      } else {
        waiting.push(() => {
          running++;
          resolve();
        });
      }
    });
  const release = () => {
    running--;
    waiting.shift()?.();
  };

  const load = (imageId: number): Promise<string> => {
    const hit = cache.get(imageId);
    if (hit !== undefined) {
      cache.delete(imageId);
      cache.set(imageId, hit);
      return Promise.resolve(hit);
    }
    const pending = inflight.get(imageId);
    if (pending) return pending;
    const p = (async () => {
      await slot();
      try {
        const url = await read(imageId, THUMB_EDGE);
        cache.set(imageId, url);
        while (cache.size > limit) cache.delete(cache.keys().next().value as number);
        return url;
      } finally {
        release();
        inflight.delete(imageId);
      }
    })();
    inflight.set(imageId, p);
    return p;
  };
  return { load, cached: (id: number) => cache.get(id), size: () => cache.size };
}

const shared = createThumbLoader((id, edge) => storyboardApi.readShotImageThumb(id, edge));

/** A candidate's thumbnail as a data URL, through the page-wide cache. */
export const readThumbnail = (imageId: number) => shared.load(imageId);
export const cachedThumbnail = (imageId: number) => shared.cached(imageId);
