import { memo, type ReactNode } from 'react';
import { App, Button, Input, Popconfirm, Select, Tooltip } from 'antd';
import { TipButton } from '../../../components/TipButton';
import { ArrowDownOutlined, ArrowUpOutlined, CopyOutlined, DeleteOutlined } from '@ant-design/icons';
import { cleanNames, type Shot, type ShotChanges } from '../logic';
import { ANGLES, CAMERA_MOVES_LIST as CAMERA_MOVES, COMPOSITIONS, LENSES, LIGHTING, SHOT_TYPES } from '../shared';
import { storyboardSlots } from '../../../slots/storyboard';
import { copyText } from './copy';

export interface ShotCardProps {
  shot: Shot;
  index: number;
  count: number;
  /** Lens language, camera, speaker and characters (novel, kids and free works). */
  story: boolean;
  /** The content type's visual kinds, shown for stock-footage types. */
  kinds: readonly string[];
  /** Changes the local shot at once. */
  onPatch(id: number, changes: ShotChanges): void;
  /** Stores the shot as it is now locally, with the changes on top. */
  onSave(id: number, changes?: ShotChanges): void;
  onMove(index: number, dir: -1 | 1): void;
  onDelete(id: number): void;
  /** The image side of the card, when shot images are built. */
  imageRow?: ReactNode;
  /** The clip side, when it is built. */
  mediaRows?: ReactNode;
  /** The dubbing side, when it is built. */
  dubRow?: ReactNode;
}

const opts = (list: readonly string[]) => list.map((v) => ({ value: v, label: v }));

type ChoiceField = 'visual_kind' | 'camera' | 'speaker' | 'angle' | 'composition' | 'lens' | 'lighting';

/** One shot of the list layout: every field editable in place. */
export const ShotCard = memo(function ShotCard({ shot, index, count, story, kinds, onPatch, onSave, onMove, onDelete, imageRow, mediaRows, dubRow }: ShotCardProps) {
  const { message } = App.useApp();
  const ShotNumber = storyboardSlots.ShotNumber;
  const id = shot.id;
  // Selects store at once; a cleared one stores an empty text.
  const pick = (field: keyof ShotChanges) => (v: string | undefined) => {
    const changes = { [field]: v ?? '' } as ShotChanges;
    onPatch(id, changes);
    onSave(id, changes);
  };
  const text = (field: keyof ShotChanges) => ({
    value: (shot[field] as string | undefined) ?? '',
    onChange: (e: { target: { value: string } }) => onPatch(id, { [field]: e.target.value } as ShotChanges),
    onBlur: () => onSave(id),
  });
  const value = (v: string | undefined) => (v ? v : undefined);
  // A clearable choice of one field, its label as placeholder and name, explained by its tooltip.
  const choice = (field: ChoiceField, label: string, width: number, options: readonly string[], tip: string, disabled = false) => (
    <Tooltip title={tip}>
      <Select
        size="small"
        style={{ width }}
        placeholder={label}
        allowClear
        disabled={disabled}
        value={value(shot[field])}
        options={opts(options)}
        onChange={pick(field)}
        aria-label={label}
      />
    </Tooltip>
  );

  return (
    <div className="surface sb-card" data-testid="shot-card" data-shot-id={id}>
      <div className="sb-card-row">
        {ShotNumber ? (
          <span className="sb-card-no">
            <ShotNumber shotId={id} shotNo={shot.shot_no} />
          </span>
        ) : (
          <span className="sb-card-no">镜 {shot.shot_no}</span>
        )}
        <Select
          size="small"
          style={{ width: 88 }}
          placeholder="景别"
          value={value(shot.shot_type)}
          options={opts(SHOT_TYPES)}
          onChange={pick('shot_type')}
          aria-label="景别"
        />
        {kinds.length > 0 ? choice('visual_kind', '画面类型', 104, kinds, '画面类型（实拍/图表/文字卡…；一键铺满按此优先匹配同类型素材）') : null}
        {story ? (
          <>
            {choice('camera', '运镜', 88, CAMERA_MOVES, '运镜（AI 按情绪/动作选定，可手动改；图生视频用）')}
            {choice(
              'speaker',
              '说话人',
              96,
              shot.characters,
              '说话人（本镜对白由谁说；配音据此选该角色音色。多角色同框务必选对；纯旁白/无对白留空）',
              shot.characters.length === 0,
            )}
            <Select
              className="sb-card-people"
              size="small"
              mode="tags"
              open={false}
              suffixIcon={null}
              placeholder="出场角色"
              value={shot.characters}
              tokenSeparators={[',', '，', '、']}
              onChange={(v: string[]) => onPatch(id, { characters: cleanNames(v) })}
              onBlur={() => onSave(id)}
              aria-label="出场角色"
            />
          </>
        ) : null}
        <span className="sb-card-tools">
          {index > 0 ? (
            <TipButton tip="上移" label="上移" icon={<ArrowUpOutlined />} onClick={() => onMove(index, -1)} />
          ) : null}
          {index < count - 1 ? (
            <TipButton tip="下移" label="下移" icon={<ArrowDownOutlined />} onClick={() => onMove(index, 1)} />
          ) : null}
          <Popconfirm title="删除这个分镜？" okText="删除" okButtonProps={{ danger: true }} cancelText="取消" onConfirm={() => onDelete(id)}>
            <Button size="small" type="text" danger aria-label="删除" icon={<DeleteOutlined />} />
          </Popconfirm>
        </span>
      </div>
      {story ? (
        <div className="sb-card-row">
          <span className="sb-card-label">镜头语言</span>
          {choice('angle', '机位', 84, ANGLES, '机位（俯视/平视/仰视/侧视，决定拍摄角度、立体感）')}
          {choice('composition', '构图', 88, COMPOSITIONS, '构图（对称/引导线/三角形/对角线，画面视觉平衡）')}
          {choice('lens', '焦段', 84, LENSES, '焦段（广角/标准/中焦/长焦，透视与景深虚化）')}
          {choice('lighting', '光线', 92, LIGHTING, '光线（顺光/侧光/逆光/环形光，氛围与立体感）')}
        </div>
      ) : null}
      <Input size="small" prefix="场景" placeholder="场景 / 地点" {...text('scene')} />
      <Input.TextArea rows={2} placeholder="画面动作描述" data-field={`${id}:action`} {...text('action')} />
      <div className="sb-card-pair">
        <Input size="small" prefix="白" placeholder="对白" data-field={`${id}:dialogue`} {...text('dialogue')} />
        <Input size="small" prefix="旁" placeholder="旁白 / 字幕" data-field={`${id}:narration`} {...text('narration')} />
      </div>
      <div className="sb-card-prompt">
        <Input.TextArea
          autoSize={{ minRows: 2, maxRows: 6 }}
          placeholder="出图提示词（云端文生图用，含画面+角色外貌锚点+画风）"
          {...text('image_prompt')}
        />
        <TipButton tip="复制出图提示词" label="复制出图提示词" icon={<CopyOutlined />} onClick={() => void copyText(shot.image_prompt, message, '出图提示词已复制')} />
      </div>
      <Input.TextArea
        rows={2}
        placeholder="视频提示词：留空则按 景别/运镜/动作/场景 自动拼；填写后图生视频将优先使用这里的内容"
        {...text('video_prompt')}
      />
      {imageRow}
      {mediaRows}
      {dubRow}
    </div>
  );
});
