// What `preview_shot_image` answers, and the reference pictures it names.
import { useEffect, useState, type CSSProperties, type ReactNode } from 'react';
import { Alert, Input, Space, Spin, Typography } from 'antd';
import { readPictureFile } from '../actions';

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
    readPictureFile(path).then(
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

/** A picture request being checked: nothing has come yet while `answer` is null. */
export interface PromptCheck {
  loading: boolean;
  prompt: string;
  answer: PreviewAnswer | null;
}

/**
 * The body of a dialog that checks a picture request: a spinner until the
 * preview has come, then its prompt to edit, its negative prompt (read only;
 * with `negativeAlways` the line stands even when empty), the portraits left
 * home and the references sent along, and the dialog's own parts below.
 */
export function PromptCheckBody(props: {
  check: PromptCheck | null;
  onPrompt(prompt: string): void;
  negativeAlways?: boolean;
  refsStyle: CSSProperties;
  children?: ReactNode;
}) {
  const { check } = props;
  if (!check || check.loading || !check.answer) {
    return (
      <div style={{ textAlign: 'center', padding: 24 }}>
        <Spin />
      </div>
    );
  }
  const { answer } = check;
  return (
    <div>
      <Typography.Paragraph style={{ marginBottom: 4 }}>
        出图提示词（含全片画风 + 场景锚 + 角色锚 + 本镜画面；可改，如被审核拦可加强风格化）
      </Typography.Paragraph>
      <Input.TextArea
        value={check.prompt}
        autoSize={{ minRows: 6, maxRows: 14 }}
        style={{ fontSize: 12 }}
        aria-label="出图提示词"
        onChange={(e) => props.onPrompt(e.target.value)}
      />
      {props.negativeAlways || answer.negative_prompt ? (
        <Typography.Paragraph type="secondary" style={{ marginTop: 8 }}>{`负向词（只读）：${answer.negative_prompt}`}</Typography.Paragraph>
      ) : null}
      <UnusableRefs names={answer.unusable_refs} />
      <Typography.Paragraph style={props.refsStyle}>
        {answer.ref_images.length === 0 ? '参考图（角色/场景一致性，本次自动带上）：无（纯文生图）' : '参考图（角色/场景一致性，本次自动带上）'}
      </Typography.Paragraph>
      <Space wrap>
        {answer.ref_images.map((path) => (
          <RefThumb key={path} path={path} />
        ))}
      </Space>
      {props.children}
    </div>
  );
}
