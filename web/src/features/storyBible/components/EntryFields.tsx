// The entry editor's fields by kind; the editor owns the form and the state.
import { Button, Form, Input, Select, Tooltip } from 'antd';
import { LoadingOutlined } from '@ant-design/icons';
import { features } from '../../../lib/features';
import { storyBibleSlots, type VoiceOption } from '../../../slots/storyBible';
import type { SetFields } from '../../../lib/fields';
import { CATEGORIES, ROLES, type BibleKind, type EditorState } from '../logic';

export function EntryFields(p: {
  kind: BibleKind;
  characterId: number | null;
  state: EditorState;
  dispatch(e: SetFields<EditorState>): void;
  voices: readonly VoiceOption[];
  filling: boolean;
  prompting: boolean;
  onFill(): void;
  onPrompt(): void;
}) {
  const EditorVoice = storyBibleSlots.EditorVoice;
  return (
    <>
      {p.kind === 'character' ? (
        <>
          <Form.Item name="name" label="姓名" rules={[{ required: true, whitespace: true, message: '请输入角色名' }]}>
            <Input placeholder="角色姓名" />
          </Form.Item>
          {features.aiWriting ? (
            <Tooltip title="填好姓名（简介可选）后，AI 补全外貌/性格/关系/标签">
              <Button icon={p.filling ? <LoadingOutlined /> : undefined} onClick={p.onFill} style={{ marginBottom: 16 }}>
                {p.filling ? '停止补全' : 'AI 补全角色卡'}
              </Button>
            </Tooltip>
          ) : null}
          <Form.Item name="role" label="定位">
            <Select options={ROLES.map((r) => ({ value: r, label: r }))} />
          </Form.Item>
          <Form.Item name="one_liner" label="一句话简介">
            <Input placeholder="如 17 岁 · 持断剑的夜行少年" />
          </Form.Item>
          <Form.Item name="traits" label="特征标签">
            <Select mode="tags" tokenSeparators={[',', '，']} open={false} placeholder="回车添加，如 黑发金瞳 / 冷峻寡言" />
          </Form.Item>
          <Form.Item name="appearance" label="外貌">
            <Input.TextArea rows={2} />
          </Form.Item>
          <Form.Item name="personality" label="性格">
            <Input.TextArea rows={2} />
          </Form.Item>
          <Form.Item name="relations" label="关系">
            <Input.TextArea rows={2} placeholder="如 师承断碑老人(亡) · 与引魂人敌对" />
          </Form.Item>
          <Form.Item name="notes" label="备注">
            <Input.TextArea rows={2} />
          </Form.Item>
          <div className="bible-field-head">
            <span>出图提示词</span>
            {features.aiWriting ? (
              <Tooltip title="按姓名/外貌/标签 + 作品画风令牌，AI 生成角色出图提示词">
                <Button size="small" icon={p.prompting ? <LoadingOutlined /> : undefined} onClick={p.onPrompt}>
                  {p.prompting ? '停止' : 'AI 生成'}
                </Button>
              </Tooltip>
            ) : null}
          </div>
          <Input.TextArea
            rows={3}
            value={p.state.imagePrompt}
            onChange={(e) => p.dispatch({ type: 'set', fields: { imagePrompt: e.target.value } })}
            placeholder="云端文生图用的角色锚定提示词（保持该角色全片形象一致）；保存时随角色一并落库"
          />
          {EditorVoice ? (
            <EditorVoice
              characterId={p.characterId}
              voiceId={p.state.voiceId}
              voiceStyle={p.state.voiceStyle}
              voices={p.voices}
              onVoiceId={(id) => p.dispatch({ type: 'set', fields: { voiceId: id } })}
              onVoiceStyle={(style) => p.dispatch({ type: 'set', fields: { voiceStyle: style } })}
            />
          ) : null}
        </>
      ) : p.kind === 'worldbuilding' ? (
        <>
          <Form.Item name="category" label="分类">
            <Select options={CATEGORIES.map((r) => ({ value: r, label: r }))} />
          </Form.Item>
          <Form.Item name="term" label="词条" rules={[{ required: true, whitespace: true, message: '请输入词条名' }]}>
            <Input placeholder="如 青石镇 / 引魂灯" />
          </Form.Item>
          <Form.Item name="description" label="说明">
            <Input.TextArea rows={4} />
          </Form.Item>
        </>
      ) : (
        <>
          <Form.Item name="time_label" label="时间标签">
            <Input placeholder="如 开篇前十年 / 第一卷末" />
          </Form.Item>
          <Form.Item name="event" label="事件" rules={[{ required: true, whitespace: true, message: '请输入事件' }]}>
            <Input.TextArea rows={3} placeholder="发生了什么" />
          </Form.Item>
        </>
      )}
    </>
  );
}
