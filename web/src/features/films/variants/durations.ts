import { useEffect, useState } from 'react';
import { mediaSrc } from '../../../api/platform';

// Film lengths come from the files' own metadata, read once per media path
// for the page's lifetime: finished films do not change under their path.
const cache = new Map<string, Promise<number | null>>();

function readDuration(path: string): Promise<number | null> {
  let p = cache.get(path);
  if (!p) {
    p = mediaSrc(path).then(
      (src) =>
        new Promise<number | null>((resolve) => {
          if (!src) return resolve(null);
          const video = document.createElement('video');
          video.preload = 'metadata';
          video.muted = true;
          const done = (d: number | null) => {
            video.onloadedmetadata = null;
            video.onerror = null;
            video.removeAttribute('src');
            video.load();
            resolve(d);
          };
          video.onloadedmetadata = () => done(Number.isFinite(video.duration) ? video.duration : null);
          video.onerror = () => done(null);
          video.src = src;
        }),
      () => null,
    );
    cache.set(path, p);
  }
  return p;
}

/** Path → seconds for the given media paths; unread or unreadable ones are absent. */
export function useFilmDurations(paths: ReadonlyArray<string | null | undefined>): Record<string, number> {
  const [known, setKnown] = useState<Record<string, number>>({});
  const key = paths.filter(Boolean).join('\n');
  useEffect(() => {
    let gone = false;
    for (const path of key ? key.split('\n') : []) {
      void readDuration(path).then((d) => {
        if (!gone && d !== null) setKnown((k) => (k[path] === d ? k : { ...k, [path]: d }));
      });
    }
    return () => {
      gone = true;
    };
  }, [key]);
  return known;
}

/** The playable address of a media path, or null while unknown. */
export function useMediaSrc(path: string | null | undefined): string | null {
  const [src, setSrc] = useState<{ path: string; src: string | null } | null>(null);
  useEffect(() => {
    let gone = false;
    if (path)
      void mediaSrc(path).then((s) => {
        if (!gone) setSrc({ path, src: s });
      });
    return () => {
      gone = true;
    };
  }, [path]);
  return path && src?.path === path ? src.src : null;
}
