// A character card's reference image: generate (after seeing the prompt),
// upload, clear, preview, copy and save; and the header's batch of the
// missing ones.
import '../characters.css';
import { useEffect, useReducer, useRef, useState } from 'react';
import { Button, Image, Input, Modal, Tooltip, Typography } from 'antd';
import { CopyOutlined, SaveOutlined, StopOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { platform } from '../../../../api/platform';
import { features } from '../../../../lib/features';
import { useActiveJobsStore } from '../../../../store/activeJobs';
import { storyBibleSlots, type CharacterAssetProps, type RefImageBatchProps } from '../../../../slots/storyBible';
import { useCurrentWorkStore } from '../../../../store/currentWork';
import { refDialogReducer, refImageKey } from '../logic';
import {
  askRefPrompt,
  clearRefImage,
  generateRefImage,
  readRefImage,
  runRefImageBatch,
  saveRefImage,
  stopRefImage,
  stopRefImageBatch,
  uploadRefImage,
  type Ask,
} from '../actions';
import { copyImageToClipboard, type CopyTexts } from '../../images';
import { useRefImageJobStore } from '../store';
const PORTRAIT_COPY: CopyTexts = {
  done: '已复制图片到剪贴板',
  noCanvas: 'canvas 不可用',
  noPng: '图片转换失败',
  failed: (e) => `复制失败：${e}`,
};

function Thumb({ characterId, path, name }: { characterId: number; path: string; name: string }) {
  const [src, setSrc] = useState<{ for: string; url: string | null } | null>(null);
  useEffect(() => {
    let gone = false;
    void readRefImage(characterId).then((url) => !gone && setSrc({ for: path, url }));
    return () => {
      gone = true;
    };
  }, [characterId, path]);
  const url = src && src.for === path ? src.url : null;
  if (!url) return null;
  return (
    <div className="cr-thumb" data-testid="ref-thumb">
      <Image src={url} width={72} height={108} style={{ objectFit: 'cover', borderRadius: 6 }} alt={`${name} 参考图`} preview={{ mask: '预览' }} />
      <div className="cr-thumb-tools">
        <Tooltip title="复制图片">
          <Button size="small" type="text" aria-label="复制图片" icon={<CopyOutlined />} onClick={() => void copyImageToClipboard(url, PORTRAIT_COPY)} />
        </Tooltip>
        {platform.hasFileDialogs() ? (
          <Tooltip title="另存为">
            <Button size="small" type="text" aria-label="另存为" icon={<SaveOutlined />} onClick={() => void saveRefImage(characterId, name, path)} />
          </Tooltip>
        ) : null}
      </div>
    </div>
  );
}

export function RefImageBox(props: CharacterAssetProps) {
  return features.shotImages ? <RefImageBoxBody {...props} /> : null;
}

/**
 * The portrait dialog's prompt: asked for on opening and after a new art
 * style; `stop` ends the ask and leaves the prompt to edit, `close` ends it
 * with the dialog, as does leaving the card.
 */
function useRefPromptDialog(characterId: number) {
  const [dialog, dispatch] = useReducer(refDialogReducer, null);
  const current = useRef<Ask<string> | null>(null);
  const end = () => {
    const run = current.current;
    current.current = null;
    run?.stop();
  };
  useEffect(() => () => current.current?.stop(), []);
  const ask = async (first: boolean) => {
    end();
    dispatch({ type: first ? 'open' : 'refresh' });
    const run = askRefPrompt(characterId);
    current.current = run;
    const prompt = await run.done;
    if (current.current !== run) return;
    current.current = null;
    // A dialog that could not get its first prompt closes (the failure is shown).
    dispatch(prompt === null && first ? { type: 'close' } : { type: 'loaded', prompt });
  };
  return {
    dialog,
    open: () => void ask(true),
    // The prompt includes the art style: after a new one, ask for it again.
    refresh: () => void ask(false),
    edit: (prompt: string) => dispatch({ type: 'edit', prompt }),
    stop: () => {
      end();
      dispatch({ type: 'loaded', prompt: null });
    },
    close: () => {
      end();
      dispatch({ type: 'close' });
    },
  };
}

function RefImageBoxBody({ character: c, projectId, reload }: CharacterAssetProps) {
  const { ArtStylePicker } = storyBibleSlots;
  const artStyle = useCurrentWorkStore((s) => (s.currentProject?.id === projectId ? (s.currentProject.art_style ?? '') : ''));
  const navigate = useNavigate();
  const generatingId = useRefImageJobStore((s) => s.generatingId);
  const { dialog, open, refresh, edit, stop, close } = useRefPromptDialog(c.id);
  const path = (c.ref_image_path ?? '').trim();
  const has = path !== '';
  const drawing = generatingId === c.id;

  const generate = async () => {
    const prompt = dialog?.prompt.trim() ?? '';
    close();
    await generateRefImage(c, prompt, navigate);
    reload();
  };

  const upload = async () => {
    if (await uploadRefImage(c.id)) reload();
  };

  const clear = async () => {
    if (await clearRefImage(c.id)) reload();
  };

  return (
    <div className="cr-box" data-testid="ref-image-box">
      <div className="cr-caption">参考图（出图一致性，可选）</div>
      <div className="cr-row">
        {has ? <Thumb characterId={c.id} path={path} name={c.name} /> : null}
        <div className="cr-buttons">
          <Tooltip title="用角色出图提示词/外貌 AI 文生图出一张参考立绘">
            <Button size="small" loading={drawing} disabled={generatingId !== null && !drawing} onClick={open}>
              {has ? '重新生成' : 'AI 生成'}
            </Button>
          </Tooltip>
          {drawing ? (
            <Tooltip title="停止生成参考图">
              <Button size="small" danger icon={<StopOutlined />} onClick={stopRefImage}>
                停止
              </Button>
            </Tooltip>
          ) : null}
          {platform.hasFileDialogs() ? (
            <Button size="small" onClick={() => void upload()}>
              上传
            </Button>
          ) : null}
          {has ? (
            <Button size="small" danger onClick={() => void clear()}>
              清除
            </Button>
          ) : null}
        </div>
      </div>
      <Modal
        open={!!dialog}
        title={`生成「${c.name}」参考图`}
        width={600}
        maskClosable={false}
        destroyOnHidden
        okText="生成"
        cancelText="取消"
        okButtonProps={{ disabled: !dialog || dialog.loading || !dialog.prompt.trim() }}
        onOk={() => void generate()}
        onCancel={close}
      >
        {ArtStylePicker ? (
          <div className="cr-style-box" data-testid="ref-style-box">
            <ArtStylePicker projectId={projectId} artStyle={artStyle} onSaved={refresh} />
          </div>
        ) : null}
        <Typography.Paragraph style={{ marginBottom: 4 }}>
          {has ? '出图提示词（已含上方「全片统一画风」，可修改后再生成）；生成将覆盖当前参考图' : '出图提示词（已含上方「全片统一画风」，可修改后再生成）'}
        </Typography.Paragraph>
        <Input.TextArea
          value={dialog?.prompt ?? ''}
          disabled={!dialog || dialog.loading}
          autoSize={{ minRows: 6, maxRows: 14 }}
          placeholder={dialog?.loading ? '正在生成提示词…' : '出图提示词'}
          aria-label="出图提示词"
          onChange={(e) => edit(e.target.value)}
        />
        {dialog?.loading ? (
          <Button size="small" danger icon={<StopOutlined />} style={{ marginTop: 8 }} onClick={stop}>
            停止
          </Button>
        ) : null}
        <Typography.Paragraph type="secondary" style={{ marginTop: 8, fontSize: 12 }}>
          上方画风为项目级：改它会同步整部作品（分镜 + 设定集）；下面的提示词只影响本次单张。
        </Typography.Paragraph>
      </Modal>
    </div>
  );
}

export function RefImageBatch(props: RefImageBatchProps) {
  return features.shotImages ? <RefImageBatchBody {...props} /> : null;
}

function RefImageBatchBody({ projectId, characters, reload }: RefImageBatchProps) {
  const navigate = useNavigate();
  const key = refImageKey(projectId);
  const running = useActiveJobsStore((s) => key in s.active);
  const stoppable = useRefImageJobStore((s) => s.batch?.projectId === projectId && !s.batch.stopped);
  const [mine, setMine] = useState(false);

  const run = async () => {
    setMine(true);
    await runRefImageBatch(projectId, characters, navigate);
    setMine(false);
    reload();
  };

  return (
    <>
      <Tooltip title="为还没有参考图的角色批量 AI 生成（已有的自动跳过）">
        <Button loading={mine || running} disabled={mine || running} onClick={() => void run()} data-testid="ref-batch">
          补全参考图
        </Button>
      </Tooltip>
      {stoppable ? (
        <Tooltip title="停止补全参考图（已生成的保留）">
          <Button danger icon={<StopOutlined />} onClick={stopRefImageBatch} data-testid="ref-batch-stop">
            停止
          </Button>
        </Tooltip>
      ) : null}
    </>
  );
}
