// The work's art style, shared by every shot image and character image: a
// preset or an own prompt, locked once the work has images.
import { useEffect, useReducer } from 'react';
import { Button, Input, Select, Space, Tooltip, Typography } from 'antd';
import { BgColorsOutlined } from '@ant-design/icons';
import { feedback } from '../../../../lib/feedback';
import type { ArtStylePickerProps } from '../../../../slots/storyBible';
import { storeArtStyle, workHasImages } from '../actions';
import { ART_STYLE_PRESETS, artStyleLine, initialStyle, presetForStyle, presetOptionLabel, styleReducer } from '../logic';

export function ArtStylePicker({ projectId, artStyle, onSaved }: ArtStylePickerProps) {
  const [{ text, saved, locked, saving }, dispatch] = useReducer(styleReducer, artStyle ?? '', initialStyle);

  useEffect(() => dispatch({ type: 'work style', style: artStyle ?? '' }), [artStyle]);

  // Unlocking lasts until another work is shown; a failed check leaves it open.
  useEffect(() => {
    let gone = false;
    dispatch({ type: 'set', fields: { locked: false } });
    void workHasImages(projectId).then((has) => !gone && has && dispatch({ type: 'set', fields: { locked: true } }));
    return () => {
      gone = true;
    };
  }, [projectId]);

  const save = async (value: string): Promise<boolean> => {
    const style = value.trim();
    dispatch({ type: 'set', fields: { saving: true } });
    const ok = await storeArtStyle(projectId, style);
    dispatch({ type: 'set', fields: { saving: false } });
    if (!ok) return false;
    dispatch({ type: 'set', fields: { saved: style } });
    onSaved?.(style);
    return true;
  };

  const choose = async (id: string) => {
    const preset = ART_STYLE_PRESETS.find((p) => p.id === id);
    if (!preset) return;
    dispatch({ type: 'set', fields: { text: preset.prompt } });
    if (await save(preset.prompt)) feedback().message.success(`画风已设为「${preset.label}」（全片 + 设定集统一）`);
  };

  const unlock = () =>
    feedback().confirm({
      title: '强制修改画风？',
      content: '本作品已生成图片。修改画风后，新出的图会与已有图片风格不一致。建议改完后重新出图，或先清空旧图。确定要解锁修改吗？',
      okText: '解锁修改',
      okDanger: true,
      cancelText: '取消',
      onOk: () => {
        dispatch({ type: 'set', fields: { locked: false } });
        feedback().message.info('已解锁画风修改，记得改后重新出图保持一致');
      },
    });

  const preset = presetForStyle(text);
  const line = artStyleLine(locked, preset);
  return (
    <div className="film-art-style" data-testid="art-style-picker">
      <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
        <BgColorsOutlined style={{ fontSize: 16 }} />
        <Space.Compact style={{ flex: 1, minWidth: 0 }}>
          <Tooltip title="画风预设：选一次整部作品的分镜出图 + 设定集角色图都用它">
            <Select
              style={{ flex: '0 1 300px', minWidth: 140 }}
              popupMatchSelectWidth={false}
              placeholder="选画风预设（全片统一）"
              disabled={locked || saving}
              value={preset?.id}
              options={ART_STYLE_PRESETS.map((p) => ({ value: p.id, label: presetOptionLabel(p) }))}
              optionRender={(o) => {
                const p = ART_STYLE_PRESETS.find((x) => x.id === o.value);
                return (
                  <Tooltip title={p?.description} placement="right">
                    <div>{o.label}</div>
                  </Tooltip>
                );
              }}
              onChange={(v: string) => void choose(v)}
              aria-label="画风预设"
            />
          </Tooltip>
          <Input
            style={{ flex: '1 1 160px' }}
            prefix="画风"
            placeholder="或自定义画风提示词（留空则用默认国漫风）"
            disabled={locked || saving}
            value={text}
            onChange={(e) => dispatch({ type: 'set', fields: { text: e.target.value } })}
            onBlur={() => {
              if (!locked && text.trim() !== saved) void save(text);
            }}
            aria-label="画风"
          />
          {locked ? (
            <Tooltip title="已出图，画风已锁定">
              <Button onClick={unlock}>强制修改</Button>
            </Tooltip>
          ) : (
            <Button type="primary" loading={saving} onClick={() => void save(text)}>
              保存画风
            </Button>
          )}
        </Space.Compact>
      </div>
      <Typography.Text type={line.tone} style={{ display: 'block', fontSize: 12, marginTop: 4 }} data-testid="art-style-note" data-tone={line.tone}>
        {line.text}
      </Typography.Text>
    </div>
  );
}
