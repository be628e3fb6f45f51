import { useState } from 'react';
import { App, Button, Drawer, Form, Input, Select, Tooltip } from 'antd';
import { useNavigate } from 'react-router';
import {
  draftCharacter,
  draftImagePrompt,
  recommendVoice,
  saveCharacter,
  saveTimeline,
  saveWorldbuilding,
} from '../actions';
import { errorText, handleProviderNotConfigured } from '../../../api/errors';
import { features } from '../../../lib/features';
import {
  aiFillMessage,
  CATEGORIES,
  mergeCard,
  ROLES,
  withoutEmpty,
  type BibleKind,
  type CharacterCard,
  type CharacterForm,
} from '../logic';
import type { Character, TimelineEvent, Worldbuilding } from '../../../api/types';
import { storyBibleSlots, type VoiceOption } from '../../../slots/storyBible';
import { sameFormValues, useDiscardGuard } from '../../../hooks/useDiscardGuard';

export type Entry = Character | Worldbuilding | TimelineEvent;

export interface EditorTarget {
  kind: BibleKind;
  entry: Entry | null;
}

interface Props {
  open: boolean;
  /** The entry kind and the entry (none for a new one) of this opening; the parent keys the editor per opening. */
  target: EditorTarget;
  projectId: number;
  voices: readonly VoiceOption[];
  onClose(): void;
  /** After a stored save; `existing` is false for a new entry. */
  onSaved(existing: boolean): void;
  /** An existing character got a new name. */
  onRenamed(oldName: string, newName: string): void;
}

const NOUN: Record<BibleKind, string> = { character: '角色', worldbuilding: '世界观词条', timeline: '大事记' };

function initialValues(target: EditorTarget): Record<string, unknown> {
  const e = target.entry;
  if (target.kind === 'character') {
    const c = e as Character | null;
    return {
      name: c?.name ?? '',
      role: c?.role ? c.role : '配角',
      one_liner: c?.one_liner ?? '',
      traits: c?.traits ?? [],
      appearance: c?.appearance ?? '',
      personality: c?.personality ?? '',
      relations: c?.relations ?? '',
      notes: c?.notes ?? '',
    };
  }
  if (target.kind === 'worldbuilding') {
    const w = e as Worldbuilding | null;
    return { category: w ? w.category : '设定', term: w?.term ?? '', description: w?.description ?? '' };
  }
  const t = e as TimelineEvent | null;
  return { time_label: t?.time_label ?? '', event: t?.event ?? '' };
}

/** The drawer that creates or edits one entry of the story bible. */
export function EntryEditor({ open, target, projectId, voices, onClose, onSaved, onRenamed }: Props) {
  const { message } = App.useApp();
  const navigate = useNavigate();
  const [form] = Form.useForm();
  const existing = target.entry !== null;
  const c = target.kind === 'character' ? (target.entry as Character | null) : null;
  const [imagePrompt, setImagePrompt] = useState(c?.image_prompt ?? '');
  const [voiceId, setVoiceId] = useState(c?.voice_id ?? '');
  const [voiceStyle, setVoiceStyle] = useState(c?.voice_style ?? '');
  const [saving, setSaving] = useState(false);
  const [filling, setFilling] = useState(false);
  const [prompting, setPrompting] = useState(false);
  const EditorVoice = storyBibleSlots.EditorVoice;
  const requestClose = useDiscardGuard(
    () =>
      !sameFormValues(form.getFieldsValue(true), initialValues(target)) ||
      !sameFormValues(
        [imagePrompt, voiceId, voiceStyle],
        [c?.image_prompt ?? '', c?.voice_id ?? '', c?.voice_style ?? ''],
      ),
    onClose,
  );

  const aiFailed = (e: unknown) => {
    if (!handleProviderNotConfigured(e, navigate)) message.error(errorText(e));
  };

  const save = async () => {
    const values = await form.validateFields().catch(() => null);
    if (!values) return; // the form marks the fields
    setSaving(true);
    try {
      if (target.kind === 'character') {
        const v = values as unknown as CharacterForm;
        const input = {
          project_id: projectId,
          name: v.name.trim(),
          role: v.role,
          one_liner: v.one_liner ?? '',
          traits: v.traits ?? [],
          appearance: v.appearance ?? '',
          personality: v.personality ?? '',
          relations: v.relations ?? '',
          notes: v.notes ?? '',
        };
        await saveCharacter(c, input, { imagePrompt, voiceId, voiceStyle });
        const oldName = c?.name.trim() ?? '';
        if (c && oldName && input.name && oldName !== input.name) onRenamed(oldName, input.name);
      } else if (target.kind === 'worldbuilding') {
        const input = {
          project_id: projectId,
          category: String(values.category ?? ''),
          term: String(values.term ?? ''),
          description: String(values.description ?? ''),
        };
        await saveWorldbuilding(existing ? target.entry!.id : null, input);
      } else {
        const input = { project_id: projectId, time_label: String(values.time_label ?? ''), event: String(values.event ?? '') };
        await saveTimeline(existing ? target.entry!.id : null, input);
      }
    } catch (e) {
      message.error(errorText(e));
      setSaving(false);
      return;
    }
    setSaving(false);
    message.success(existing ? '已保存' : '已创建');
    onSaved(existing);
    onClose();
  };

  const fillCard = async () => {
    const name = String(form.getFieldValue('name') ?? '').trim();
    if (!name) return void message.warning('请先填写角色名');
    const hint = String(form.getFieldValue('one_liner') ?? '').trim();
    setFilling(true);
    try {
      let card: CharacterCard;
      try {
        card = ((await draftCharacter(withoutEmpty({ project_id: projectId, name, hint }))) ?? {}) as CharacterCard;
      } catch (e) {
        aiFailed(e);
        return;
      }
      const merged = mergeCard(form.getFieldsValue(true) as CharacterForm, card);
      form.setFieldsValue(merged);
      const [prompt, voice] = await Promise.allSettled([
        draftImagePrompt(
          withoutEmpty({ project_id: projectId, name, appearance: card.appearance, traits: card.traits }),
        ),
        recommendVoice(
          withoutEmpty({
            name,
            role: card.role,
            one_liner: card.one_liner,
            appearance: card.appearance,
            personality: card.personality,
            traits: card.traits,
          }),
        ),
      ]);
      const p = prompt.status === 'fulfilled' && typeof prompt.value === 'string' ? prompt.value.trim() : '';
      const vo = voice.status === 'fulfilled' && typeof voice.value === 'string' ? voice.value.trim() : '';
      if (prompt.status === 'rejected') console.warn('出图提示词生成失败', prompt.reason);
      if (voice.status === 'rejected') console.warn('音色推荐失败', voice.reason);
      if (p) setImagePrompt(p);
      if (vo) setVoiceId(vo);
      message.success(aiFillMessage(!!p, !!vo));
    } finally {
      setFilling(false);
    }
  };

  const makePrompt = async () => {
    const name = String(form.getFieldValue('name') ?? '').trim();
    if (!name) return void message.warning('请先填写角色名');
    const appearance = String(form.getFieldValue('appearance') ?? '').trim();
    const traits = form.getFieldValue('traits') as string[] | undefined;
    setPrompting(true);
    try {
      const p = await draftImagePrompt(withoutEmpty({ project_id: projectId, name, appearance, traits }));
      setImagePrompt(p ?? '');
      message.success('出图提示词已生成，可微调后保存');
    } catch (e) {
      aiFailed(e);
    } finally {
      setPrompting(false);
    }
  };

  return (
    <Drawer
      open={open}
      onClose={requestClose}
      placement="right"
      size={420}
      destroyOnHidden
      title={`${existing ? '编辑' : '新建'}${NOUN[target.kind]}`}
      extra={
        <Button type="primary" loading={saving} onClick={save}>
          {existing ? '保存' : '创建'}
        </Button>
      }
    >
      <Form form={form} layout="vertical" initialValues={initialValues(target)} preserve={false}>
        {target.kind === 'character' ? (
          <>
            <Form.Item name="name" label="姓名" rules={[{ required: true, whitespace: true, message: '请输入角色名' }]}>
              <Input placeholder="角色姓名" />
            </Form.Item>
            {features.aiWriting ? (
              <Tooltip title="填好姓名（简介可选）后，AI 补全外貌/性格/关系/标签">
                <Button loading={filling} onClick={fillCard} style={{ marginBottom: 16 }}>
                  AI 补全角色卡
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
                  <Button size="small" loading={prompting} onClick={makePrompt}>
                    AI 生成
                  </Button>
                </Tooltip>
              ) : null}
            </div>
            <Input.TextArea
              rows={3}
              value={imagePrompt}
              onChange={(e) => setImagePrompt(e.target.value)}
              placeholder="云端文生图用的角色锚定提示词（保持该角色全片形象一致）；保存时随角色一并落库"
            />
            {EditorVoice ? (
              <EditorVoice
                characterId={c?.id ?? null}
                voiceId={voiceId}
                voiceStyle={voiceStyle}
                voices={voices}
                onVoiceId={setVoiceId}
                onVoiceStyle={setVoiceStyle}
              />
            ) : null}
          </>
        ) : target.kind === 'worldbuilding' ? (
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
      </Form>
    </Drawer>
  );
}
