import { useEffect, useReducer, useRef } from 'react';
import { App, Button, Drawer, Form } from 'antd';
import { useNavigate } from 'react-router';
import { fillCard, makeImagePrompt, stopRequests, storeEntry } from '../actions';
import { fieldsReducer } from '../../../lib/fields';
import { fillRequestIds, withoutEmpty, type BibleKind, type CharacterForm, type EditorState } from '../logic';
import type { Character, TimelineEvent, Worldbuilding } from '../../../api/types';
import type { VoiceOption } from '../../../slots/storyBible';
import { sameFormValues, useDiscardGuard } from '../../../hooks/useDiscardGuard';
import { EntryFields } from './EntryFields';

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
  const kept = { imagePrompt: c?.image_prompt ?? '', voiceId: c?.voice_id ?? '', voiceStyle: c?.voice_style ?? '' };
  const [s, dispatch] = useReducer(fieldsReducer<EditorState>, { ...kept, saving: false, filling: null, prompting: null });
  // Leaving the page closes the editor too, and ends what it waits for.
  const shown = useRef(s);
  shown.current = s;
  useEffect(() => () => stopRequests(...fillRequestIds(shown.current.filling), shown.current.prompting), []);
  // Closing ends the AI drafts the editor still waits for.
  const close = () => {
    stopRequests(...fillRequestIds(s.filling), s.prompting);
    onClose();
  };
  const requestClose = useDiscardGuard(
    () =>
      !sameFormValues(form.getFieldsValue(true), initialValues(target)) ||
      !sameFormValues([s.imagePrompt, s.voiceId, s.voiceStyle], [kept.imagePrompt, kept.voiceId, kept.voiceStyle]),
    close,
  );

  const save = async () => {
    const values = await form.validateFields().catch(() => null);
    if (!values) return; // the form marks the fields
    dispatch({ type: 'set', fields: { saving: true } });
    const extra = { imagePrompt: s.imagePrompt, voiceId: s.voiceId, voiceStyle: s.voiceStyle };
    const stored = await storeEntry({ kind: target.kind, entry: target.entry, projectId, values, extra }, onRenamed);
    dispatch({ type: 'set', fields: { saving: false } });
    if (!stored) return;
    onSaved(existing);
    onClose();
  };

  const name = () => String(form.getFieldValue('name') ?? '').trim();

  const fill = async () => {
    if (s.filling) return stopRequests(...fillRequestIds(s.filling));
    if (!name()) return void message.warning('请先填写角色名');
    const hint = String(form.getFieldValue('one_liner') ?? '').trim();
    const got = await fillCard({ projectId, name: name(), hint, form: form.getFieldsValue(true) as CharacterForm }, dispatch, navigate);
    if (!got) return;
    form.setFieldsValue(got.form);
    if (got.prompt) dispatch({ type: 'set', fields: { imagePrompt: got.prompt } });
    if (got.voice) dispatch({ type: 'set', fields: { voiceId: got.voice } });
  };

  const prompt = () => {
    if (s.prompting) return stopRequests(s.prompting);
    if (!name()) return void message.warning('请先填写角色名');
    const appearance = String(form.getFieldValue('appearance') ?? '').trim();
    const traits = form.getFieldValue('traits') as string[] | undefined;
    void makeImagePrompt(withoutEmpty({ project_id: projectId, name: name(), appearance, traits }), dispatch, navigate);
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
        <Button type="primary" loading={s.saving} onClick={save}>
          {existing ? '保存' : '创建'}
        </Button>
      }
    >
      <Form form={form} layout="vertical" initialValues={initialValues(target)} preserve={false}>
        <EntryFields
          kind={target.kind}
          characterId={c?.id ?? null}
          state={s}
          dispatch={dispatch}
          voices={voices}
          filling={s.filling !== null}
          prompting={s.prompting !== null}
          onFill={() => void fill()}
          onPrompt={prompt}
        />
      </Form>
    </Drawer>
  );
}
