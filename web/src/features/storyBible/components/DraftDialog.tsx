import { useState, type ReactNode } from 'react';
import { App, Button, Checkbox, Divider, Input, Modal, Segmented, Tag, Tooltip } from 'antd';
import { CloseOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { chaptersOf, extractSettings, storeDraft, suggestSettings } from '../actions';
import { errorText, handleProviderNotConfigured } from '../../../api/errors';
import type { Project } from '../../../api/types';
import { sameFormValues, useDiscardGuard } from '../../../hooks/useDiscardGuard';
import { draftLine, joinChapterTexts, normalizeDraft, withoutEmpty, type BibleKind, type SettingDraft } from '../logic';

interface Props {
  open: boolean;
  project: Project;
  kinds: BibleKind[];
  onKinds(kinds: BibleKind[]): void;
  onClose(): void;
  onSaved(): void;
}

type Mode = 'idea' | 'extract';

/** "AI 生成设定": drafts entries from an idea or from the written chapters; the parent keys it per opening. */
export function DraftDialog({ open, project, kinds, onKinds, onClose, onSaved }: Props) {
  const { message } = App.useApp();
  const navigate = useNavigate();
  const [mode, setMode] = useState<Mode>('idea');
  const [premise, setPremise] = useState(project.summary ?? '');
  const [draft, setDraft] = useState<SettingDraft | null>(null);
  const [busy, setBusy] = useState(false);
  const [saving, setSaving] = useState(false);
  // A draft not yet stored cost an AI call; a rewritten idea may be long.
  const requestClose = useDiscardGuard(() => draft !== null || !sameFormValues(premise, project.summary ?? ''), onClose);

  const failed = (e: unknown) => {
    if (!handleProviderNotConfigured(e, navigate)) message.error(errorText(e));
  };

  const generate = async () => {
    if (kinds.length === 0) return void message.warning('请至少勾选一个生成类别（角色 / 世界观 / 时间线）');
    setBusy(true);
    try {
      let answer: unknown;
      if (mode === 'extract') {
        const text = joinChapterTexts(await chaptersOf(project.id));
        if (text.trim() === '') return void message.warning('当前作品还没有正文，无法提取；可改用「凭灵感生成」');
        answer = await extractSettings({ project_id: project.id, text, kinds });
      } else {
        const p = premise.trim();
        if (!p) return void message.warning('请先填写一句话设定 / 创作灵感');
        answer = await suggestSettings(withoutEmpty({ project_id: project.id, premise: p, genre: project.genre, kinds }));
      }
      setDraft(normalizeDraft(answer as Partial<SettingDraft>));
    } catch (e) {
      failed(e);
    } finally {
      setBusy(false);
    }
  };

  const store = async () => {
    if (!draft) return;
    setSaving(true);
    const stored = await storeDraft(project.id, draft);
    setSaving(false);
    if (!stored) return;
    onClose();
    onSaved();
  };

  const drop = (key: keyof SettingDraft, i: number) =>
    setDraft((d) => (d ? { ...d, [key]: (d[key] as unknown[]).filter((_, j) => j !== i) } : d));

  const remove = (key: keyof SettingDraft, i: number) => (
    <Tooltip title="不要这个，移除">
      <Button type="text" size="small" icon={<CloseOutlined />} aria-label="不要这个，移除" onClick={() => drop(key, i)} />
    </Tooltip>
  );
  // One kind of the draft, each entry with its remove button; nothing when the kind has none.
  const draftSection = <T,>(title: string, key: keyof SettingDraft, items: readonly T[], line: (item: T) => ReactNode) =>
    items.length > 0 ? (
      <section>
        <h4>{title}</h4>
        {items.map((item, i) => (
          <div key={i} className="bible-draft-item">
            {line(item)}
            {remove(key, i)}
          </div>
        ))}
      </section>
    ) : null;

  const label = draft ? '重新生成' : mode === 'extract' ? '从章节提取' : '生成';

  return (
    <Modal
      open={open}
      title="AI 生成设定"
      width={640}
      mask={{ closable: false }}
      onCancel={requestClose}
      destroyOnHidden
      footer={[
        <Button key="cancel" onClick={requestClose}>
          取消
        </Button>,
        ...(draft
          ? [
              <Button key="save" type="primary" loading={saving} onClick={store}>
                存入设定集
              </Button>,
            ]
          : []),
      ]}
    >
      <Segmented
        value={mode}
        options={[
          { label: '凭灵感生成', value: 'idea' },
          { label: '从已写章节提取', value: 'extract' },
        ]}
        onChange={(v) => {
          setMode(v as Mode);
          setDraft(null);
        }}
      />
      <div className="bible-kinds">
        生成类别：
        <Checkbox.Group
          value={kinds}
          onChange={(v) => onKinds(v as BibleKind[])}
          options={[
            { label: '角色', value: 'character' },
            { label: '世界观', value: 'worldbuilding' },
            { label: '时间线', value: 'timeline' },
          ]}
        />
      </div>
      {mode === 'idea' ? (
        <>
          <div className="note">一句话设定 / 创作灵感（基于它 + 作品题材生成主要角色与世界观，并避开已有设定重复）</div>
          <Input.TextArea
            rows={3}
            maxLength={1000}
            showCount
            value={premise}
            onChange={(e) => setPremise(e.target.value)}
            placeholder="例：一个持断剑的少年，在引魂人横行的乱世里追查师父之死，最终叩问长生真相。"
          />
        </>
      ) : (
        <div className="note">
          将读取当前作品<span style={{ color: 'var(--brand)' }}>已写章节的正文</span>
          ，由 AI 结合作品题材 提炼其中出现的角色与世界观，并避开已收录的设定（适合已经写了若干章、想把设定固化进设定集）。正文较长时自动节选。
        </div>
      )}
      <Button type="primary" loading={busy} onClick={generate} style={{ marginTop: 12 }}>
        {label}
      </Button>
      {draft ? (
        <>
          <Divider />
          <div className="bible-draft">
            <div className="note">{draftLine(draft)}</div>
            {draftSection('角色', 'characters', draft.characters, (c) => (
              <>
                <b>{c.name}</b> {c.role ? <Tag>{c.role}</Tag> : null} <span>{c.one_liner}</span>
                {(c.traits ?? []).map((t) => (
                  <Tag key={t}>{t}</Tag>
                ))}
              </>
            ))}
            {draftSection('世界观', 'worldbuilding', draft.worldbuilding, (w) => (
              <>
                {w.category ? <Tag>{w.category}</Tag> : null} <b>{w.term}</b> <span>{w.description}</span>
              </>
            ))}
            {draftSection('时间线', 'timeline', draft.timeline, (t) => (
              <>
                {t.time_label ? <Tag>{t.time_label}</Tag> : null} <span>{t.event}</span>
              </>
            ))}
          </div>
        </>
      ) : null}
    </Modal>
  );
}
