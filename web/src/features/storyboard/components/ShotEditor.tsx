import { useState } from 'react';
import { App, Button, Empty, Input, Popconfirm, Select, Tag, Tooltip } from 'antd';
import { CopyOutlined, MessageOutlined, SoundOutlined, VideoCameraOutlined } from '@ant-design/icons';
import type { Character } from '../../../api/types';
import { contentType as typeOf, visualKinds } from '../../../api/contentTypes';
import { storyboardSlots } from '../../../slots/storyboard';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { durationText } from '../../../lib/format';
import { fieldSwitches, hasImage, type Shot, type ShotChanges } from '../logic';
import { ANGLES, CAMERA_MOVES_STUDIO as STUDIO_CAMERA_MOVES, COMPOSITIONS, LENSES, LIGHTING, SHOT_TYPES, shotDurationSecs as shotSeconds } from '../shared';
import { copyText } from './copy';

export interface ShotEditorProps {
  shot: Shot | null;
  characters: readonly Character[];
  contentType: string | null | undefined;
  index: number;
  total: number;
  /** Stores the changed fields of the named shot. */
  save(id: number, changes: ShotChanges): void;
  onPrev(): void;
  onNext(): void;
  onDelete(): void;
}

// The fields whose inputs show compliance hits, by the form's layout.
const STORY_MARKED = ['narration', 'dialogue', 'action'] as const;
const STOCK_MARKED = ['narration', 'action'] as const;

const opts = (list: readonly string[]) => list.map((v) => ({ value: v, label: v }));

/** A text of the shot held by the field itself and stored when the field loses focus. */
function BlurText({
  shot,
  field,
  save,
  area,
  only,
  ...rest
}: {
  shot: Shot;
  field: keyof ShotChanges;
  save: ShotEditorProps['save'];
  area?: { minRows: number; maxRows: number };
  /** Stores only a text that differs from the shot's. */
  only?: boolean;
  placeholder: string;
  'aria-label'?: string;
}) {
  const stored = (shot[field] as string | undefined) ?? '';
  const [text, setText] = useState(stored);
  const work = useCurrentWorkStore((s) => s.currentProject);
  const Marked = storyboardSlots.HighlightedField;
  if (Marked && area && (field === 'narration' || field === 'dialogue' || field === 'action')) {
    // Marks only on product works, and on the action only of text cards; jumps answer everywhere.
    const enabled = !!work && typeOf(work.content_type).hasProductCard && (field !== 'action' || shot.visual_kind === '文字卡');
    return (
      <Marked
        shotId={shot.id}
        field={field}
        initialText={stored}
        enabled={enabled}
        projectId={work?.id ?? null}
        productId={work?.product_id ?? null}
        showSwitch
        autoSize={area}
        placeholder={rest.placeholder}
        aria-label={rest['aria-label']}
        onCommit={(t) => {
          if (only && t === stored) return;
          save(shot.id, { [field]: t } as ShotChanges);
        }}
      />
    );
  }
  const onBlur = () => {
    if (only && text === stored) return;
    save(shot.id, { [field]: text } as ShotChanges);
  };
  const common = { value: text, onBlur, 'data-field': `${shot.id}:${field}`, ...rest };
  return area ? (
    <Input.TextArea autoSize={area} onChange={(e) => setText(e.target.value)} {...common} />
  ) : (
    <Input onChange={(e) => setText(e.target.value)} {...common} />
  );
}

/** The middle of the studio: a form for the current shot with the fields its work's type needs. */
export function ShotEditor({ shot, characters, contentType, index, total, save, onPrev, onNext, onDelete }: ShotEditorProps) {
  const { message } = App.useApp();
  if (!shot) {
    return (
      <div className="sb-editor-empty">
        <Empty description="从下方时间线选一个镜开始编辑，或点「＋」加镜" />
      </div>
    );
  }
  const { story, stock } = fieldSwitches(contentType);
  const Requests = storyboardSlots.EditorRequests;
  const kinds = visualKinds(contentType);
  const id = shot.id;
  const pick = (field: keyof ShotChanges) => (v: string | undefined) => save(id, { [field]: v ?? '' } as ShotChanges);
  const value = (v: string | undefined) => (v ? v : undefined);
  // Every field is rebuilt for another shot, so no text carries over.
  const k = (field: string) => `${field}:${id}`;
  const names = characters.map((c) => c.name);
  const field = (label: React.ReactNode, node: React.ReactNode) => (
    <label className="sb-field">
      <span className="sb-field-label">{label}</span>
      {node}
    </label>
  );
  const iconed = (icon: React.ReactNode, label: string) => (
    <>
      {icon}
      {` ${label}`}
    </>
  );
  // A text field of the shot, named `label`; `area` makes it a growing box.
  const text = (f: keyof ShotChanges, label: string, placeholder: string, area?: { minRows: number; maxRows: number }, only?: boolean) => (
    <BlurText key={k(f)} shot={shot} field={f} save={save} area={area} only={only} placeholder={placeholder} aria-label={label} />
  );
  // The story works' dialogue and narration, side by side.
  const spoken = (f: 'dialogue' | 'narration', label: string, icon: React.ReactNode) => field(iconed(icon, label), text(f, label, label, { minRows: 2, maxRows: 5 }));
  const select = (label: string, f: keyof ShotChanges, list: readonly string[], clear = true, placeholder?: string) =>
    field(
      label,
      <Select
        size="small"
        allowClear={clear}
        placeholder={placeholder}
        value={value(shot[f] as string | undefined)}
        options={opts(list)}
        onChange={pick(f)}
        aria-label={label}
      />,
    );

  return (
    <div className="sb-editor" data-testid="shot-editor" data-shot-id={id}>
      {Requests ? <Requests shotId={id} fields={story ? STORY_MARKED : STOCK_MARKED} /> : null}
      <div className="sb-editor-head">
        <span className="sb-editor-no">片段 {shot.shot_no}</span>
        <span className="sb-editor-pos">
          {index + 1} / {total}
        </span>
        {hasImage(shot) ? <Tag color="success">已出图</Tag> : null}
        <span className="sb-editor-tools">
          <Button size="small" disabled={index <= 0} onClick={onPrev}>
            上一镜
          </Button>
          <Button size="small" disabled={index >= total - 1} onClick={onNext}>
            下一镜
          </Button>
          <Popconfirm title="删除这个分镜？" okText="删除" okButtonProps={{ danger: true }} cancelText="取消" onConfirm={onDelete}>
            <Button size="small" danger>
              删除本镜
            </Button>
          </Popconfirm>
        </span>
      </div>
      {stock ? (
        <div className="sb-row sb-row-3">
          {select('画面类型', 'visual_kind', kinds)}
          {!story ? select('景别', 'shot_type', SHOT_TYPES) : null}
          {field(
            '预估时长',
            <Tooltip title="按本镜口播字数估算；成片实际时长以真实配音为准">
              <span className="sb-editor-estimate">~{durationText(shotSeconds(shot))}</span>
            </Tooltip>,
          )}
        </div>
      ) : null}
      {story ? (
        <>
          <div className="sb-row sb-row-3">
            {select('说话人', 'speaker', names, true, '旁白')}
            {select('景别', 'shot_type', SHOT_TYPES)}
            {select('运镜', 'camera', STUDIO_CAMERA_MOVES)}
          </div>
          <div className="sb-row sb-row-4">
            {select('机位', 'angle', ANGLES)}
            {select('构图', 'composition', COMPOSITIONS)}
            {select('焦段', 'lens', LENSES)}
            {select('光线', 'lighting', LIGHTING)}
          </div>
        </>
      ) : null}
      {field('场景 / 地点', text('scene', '场景 / 地点', '场景 / 地点'))}
      {field('画面动作', text('action', '画面动作', '画面动作描述（人物在做什么、镜头里发生什么）', { minRows: 1, maxRows: 3 }))}
      {story ? (
        <div className="sb-row sb-row-2">
          {spoken('dialogue', '对白', <MessageOutlined />)}
          {spoken('narration', '旁白 / 字幕', <SoundOutlined />)}
        </div>
      ) : (
        field(iconed(<SoundOutlined />, '口播文案（本镜要念的话）'), text('narration', '口播文案', '这一镜的口播文案（会用来配音 + 字幕）', { minRows: 2, maxRows: 6 }))
      )}
      <div className="sb-field">
        <span className="sb-field-label">
          {stock ? '画面描述 / 检索词' : '出图提示词'}
          <Button size="small" type="link" icon={<CopyOutlined />} onClick={() => void copyText(shot.image_prompt, message, '已复制')}>
            {' 复制'}
          </Button>
        </span>
        {text(
          'image_prompt',
          '出图提示词',
          stock ? '画面描述 / 检索词（示意·图表镜→出图用；实拍镜→一键铺满匹配用，如：城市 车流 延时）' : '出图提示词（含统一画风 + 角色锚点）',
          { minRows: 2, maxRows: 6 },
        )}
      </div>
      {field(
        iconed(<VideoCameraOutlined />, '视频提示词'),
        text('video_prompt', '视频提示词', '留空则按 景别/运镜/动作/场景 自动拼；填写后图生视频将优先使用这里的内容', { minRows: 2, maxRows: 6 }, true),
      )}
      {story ? (
        <label className="sb-field">
          <span className="sb-field-label">出场角色（决定带哪些角色参考图，多角色镜逐个锁形象）</span>
          <Select
            key={k('characters')}
            mode="tags"
            size="small"
            placeholder="出场角色"
            value={shot.characters}
            options={opts(names)}
            onChange={(v: string[]) => save(id, { characters: v.map((n) => n.trim()).filter(Boolean) })}
            aria-label="出场角色"
          />
        </label>
      ) : null}
    </div>
  );
}
