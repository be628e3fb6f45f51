// What `preview_shot_image` answers, and the reference pictures it names.
import { useEffect, useState } from 'react';
import { Alert } from 'antd';
import { storyboardApi } from '../../../../api/commands';

export interface PreviewAnswer {
  prompt: string;
  negative_prompt: string;
  ref_images: string[];
  /** Characters whose stored portrait is no usable picture and stays home. */
  unusable_refs: string[];
}

const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

export function asPreviewAnswer(v: unknown): PreviewAnswer {
  const o = (v && typeof v === 'object' ? v : {}) as Record<string, unknown>;
  return {
    prompt: typeof o.prompt === 'string' ? o.prompt : '',
    negative_prompt: typeof o.negative_prompt === 'string' ? o.negative_prompt : '',
    ref_images: texts(o.ref_images),
    unusable_refs: texts(o.unusable_refs),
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

/** Names the portraits that cannot be shown, so none is thought sent. */
export function UnusableRefs({ names }: { names: readonly string[] }) {
  if (names.length === 0) return null;
  return (
    <Alert
      type="warning"
      showIcon
      style={{ margin: '8px 0' }}
      data-testid="unusable-refs"
      message={`角色「${names.join('、')}」的参考图无法显示（不是可用的图片），本次不会带上；请到设定集重新上传或清除`}
    />
  );
}
