// What `preview_shot_image` answers, and the reference pictures it names.
import { useEffect, useState } from 'react';
import { storyboardApi } from '../../../../api/commands';

export interface PreviewAnswer {
  prompt: string;
  negative_prompt: string;
  ref_images: string[];
}

export function asPreviewAnswer(v: unknown): PreviewAnswer {
  const o = (v && typeof v === 'object' ? v : {}) as Record<string, unknown>;
  return {
    prompt: typeof o.prompt === 'string' ? o.prompt : '',
    negative_prompt: typeof o.negative_prompt === 'string' ? o.negative_prompt : '',
    ref_images: Array.isArray(o.ref_images) ? o.ref_images.filter((x): x is string => typeof x === 'string') : [],
  };
}

/** A reference picture that generation sends along, read as a data URL. */
export function RefThumb({ path }: { path: string }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    storyboardApi.readImageFileAsDataUrl(path).then(
      (u) => !gone && setUrl(typeof u === 'string' ? u : null),
      () => {},
    );
    return () => {
      gone = true;
    };
  }, [path]);
  return url ? (
    <img src={url} alt="" title={path} style={{ width: 72, height: 128, objectFit: 'cover', borderRadius: 4 }} />
  ) : (
    <div title={path} style={{ width: 72, height: 128, borderRadius: 4, background: 'var(--bg-tertiary)' }} />
  );
}
