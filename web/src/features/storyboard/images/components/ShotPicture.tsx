// The studio's "出图": the prompt to submit, up to three other shots and up to
// three own pictures as extra references, and whether the new picture becomes
// the current one.
import '../images.css';
import { useState, type ReactNode } from 'react';
import { Button, Checkbox, Modal, Tooltip, Typography } from 'antd';
import { CheckCircleFilled, CloseOutlined, PlusOutlined } from '@ant-design/icons';
import { errorText } from '../../../../api/errors';
import { platform } from '../../../../api/platform';
import type { StoryboardShot } from '../../../../api/types';
import { feedback } from '../../../../lib/feedback';
import { usePreferencesStore } from '../../../../store/preferences';
import { MAX_EXTRA_REFS, shotHasImage, toggleExtraRef } from '../logic';
import { PromptCheckBody, asPreviewAnswer, type PromptCheck } from './refs';
import { drawShotPicture, previewShotPicture, readPictureFile, readShotPicture } from '../actions';

const MAX_EXTRA = MAX_EXTRA_REFS; // own pictures have the same limit

export interface ShotPicture {
  /** Checks the prompt, then opens the dialog. */
  open(): void;
  /** True from "开始出图" until the answer. */
  busy: boolean;
  dialog: ReactNode;
}

interface DialogState extends PromptCheck {
  shotIds: number[];
  own: Array<{ path: string; url: string }>;
}

/**
 * `shots` are the chapter's shots (the candidates for extra references);
 * `onDone` gets the shot after a new picture (the host re-reads its media and
 * refreshes the candidate strip).
 */
export function useShotPicture(shot: StoryboardShot | null, shots: readonly StoryboardShot[], onDone: (shot: StoryboardShot) => void): ShotPicture {
  const autoSet = usePreferencesStore((s) => s.autoSetCurrentImage);
  const setAutoSet = usePreferencesStore((s) => s.setAutoSetCurrentImage);
  const [state, setState] = useState<DialogState | null>(null);
  const [pictures, setPictures] = useState<Record<number, string | null>>({});
  const [busy, setBusy] = useState(false);
  const others = shot ? shots.filter((s) => s.id !== shot.id && shotHasImage(s)) : [];

  // One after another, each at most once: the dialog stays responsive on long chapters.
  const readOthers = async (list: readonly StoryboardShot[]) => {
    for (const s of list) {
      if (s.id in pictures) continue;
      const url = await readShotPicture(s.id);
      setPictures((p) => ({ ...p, [s.id]: url }));
    }
  };

  const open = () => {
    if (!shot) return;
    if (typeof shot.image_prompt !== 'string' || !shot.image_prompt.trim()) {
      feedback().message.warning('该分镜还没有出图提示词');
      return;
    }
    setState({ loading: true, prompt: '', answer: null, shotIds: [], own: [] });
    void previewShotPicture(shot.id).then((a) => {
      if (!a) return setState(null);
      const answer = asPreviewAnswer(a);
      setState((s) => (s ? { ...s, loading: false, prompt: answer.prompt, answer } : s));
    });
    void readOthers(others);
  };

  const toggleShot = (id: number) => {
    if (!state) return;
    const next = toggleExtraRef(state.shotIds, id);
    if (next.refused) {
      feedback().message.warning('额外参考镜最多选 3 个');
      return;
    }
    setState((s) => (s ? { ...s, shotIds: next.chosen } : s));
  };

  const upload = async () => {
    if (!state) return;
    if (state.own.length >= MAX_EXTRA) {
      feedback().message.warning('自定义参考图最多 3 张');
      return;
    }
    let picked: string | string[] | null;
    try {
      picked = await platform.openDialog({ filters: [{ name: '图片', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif'] }], multiple: true });
    } catch (e) {
      feedback().message.error(errorText(e));
      return;
    }
    const paths = Array.isArray(picked) ? picked : picked ? [picked] : [];
    const room = MAX_EXTRA - state.own.length;
    const added: Array<{ path: string; url: string }> = [];
    for (const path of paths.slice(0, room)) {
      try {
        added.push({ path, url: await readPictureFile(path) });
      } catch (e) {
        feedback().message.error(errorText(e));
      }
    }
    setState((s) => (s ? { ...s, own: [...s.own, ...added].slice(0, MAX_EXTRA) } : s));
  };

  const start = async () => {
    if (!shot || !state) return;
    const { prompt, shotIds, own } = state;
    setState(null);
    setBusy(true);
    const updated = await drawShotPicture({
      shotId: shot.id,
      prompt: prompt.trim() || undefined,
      refShotIds: shotIds.length ? shotIds : undefined,
      refPaths: own.length ? own.map((o) => o.path) : undefined,
      setCurrent: autoSet,
    });
    setBusy(false);
    if (!updated) return;
    onDone(updated);
    feedback().message.success(autoSet ? '已出图' : '新图已加入候选，当前图未改变');
  };

  const footer = (
    <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
      <Tooltip title="关闭后新图只加入候选图条，当前图不变，由你挑选后再设为当前">
        <Checkbox checked={autoSet} onChange={(e) => setAutoSet(e.target.checked)}>
          新图自动设为当前图
        </Checkbox>
      </Tooltip>
      <span style={{ flex: 1 }} />
      <Button onClick={() => setState(null)}>取消</Button>
      <Button type="primary" disabled={!state || state.loading} onClick={() => void start()}>
        开始出图
      </Button>
    </div>
  );

  const dialog = (
    <Modal
      open={!!state}
      title="出图 · 确认提交参数"
      width={600}
      centered
      maskClosable={false}
      destroyOnHidden
      onCancel={() => setState(null)}
      footer={footer}
      styles={{ body: { maxHeight: 'calc(100vh - 200px)', overflowY: 'auto' } }}
    >
      <PromptCheckBody check={state} refsStyle={{ margin: '8px 0 4px' }} onPrompt={(prompt) => state && setState({ ...state, prompt })}>
        {state ? (
          <>
            {others.length > 0 ? (
              <>
                <Typography.Paragraph style={{ margin: '12px 0 4px' }}>
                  额外参考镜（可选 · 点图勾选，最多 3 个 · 锁姿势/服装/道具/光线）
                </Typography.Paragraph>
                <div className="sb-ref-grid">
                  {others.map((s) => {
                    const chosen = state.shotIds.includes(s.id);
                    const url = pictures[s.id];
                    const scene = typeof s.scene === 'string' && s.scene.trim() ? ` · ${s.scene}` : '';
                    return (
                      <div
                        key={s.id}
                        role="button"
                        className={`sb-ref-tile${chosen ? ' sb-ref-chosen' : ''}`}
                        title={`镜 ${String(s.shot_no ?? '')}${scene}`}
                        onClick={() => toggleShot(s.id)}
                      >
                        {url ? <img src={url} alt="" /> : <span className="sb-ref-note">{url === null ? '' : '加载中…'}</span>}
                        <span className="sb-ref-caption">{`镜${String(s.shot_no ?? '')}`}</span>
                        {chosen ? <CheckCircleFilled className="sb-ref-check" /> : null}
                      </div>
                    );
                  })}
                </div>
              </>
            ) : null}
            {platform.hasFileDialogs() ? (
              <>
                <Typography.Paragraph style={{ margin: '12px 0 4px' }}>自定义参考图（可选 · 上传本机图片，最多 3 张）</Typography.Paragraph>
                <div className="sb-ref-grid">
                  {state.own.map((o) => (
                    <div key={o.path} className="sb-ref-tile" title={o.path}>
                      <img src={o.url} alt="" />
                      <button
                        type="button"
                        className="sb-ref-remove"
                        title="移除"
                        onClick={() => setState({ ...state, own: state.own.filter((x) => x.path !== o.path) })}
                      >
                        <CloseOutlined />
                      </button>
                    </div>
                  ))}
                  {state.own.length < MAX_EXTRA ? (
                    <div role="button" className="sb-ref-tile sb-ref-add" onClick={() => void upload()}>
                      <PlusOutlined />
                      <span>上传</span>
                    </div>
                  ) : null}
                </div>
              </>
            ) : null}
          </>
        ) : null}
      </PromptCheckBody>
    </Modal>
  );
  return { open, busy, dialog };
}
