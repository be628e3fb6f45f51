import { useEffect, useReducer, useRef, type ReactNode } from 'react';
import { Button, Checkbox, Divider, Input, Modal, Segmented, Tag, Tooltip } from 'antd';
import { CloseOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { stopDraft, storeDraft, writeDraft } from '../actions';
import type { Project } from '../../../api/types';
import { sameFormValues, useDiscardGuard } from '../../../hooks/useDiscardGuard';
import { draftLine, draftReducer, initialDraftState, type BibleKind, type DraftMode, type SettingDraft } from '../logic';

interface Props {
  open: boolean;
  project: Project;
  kinds: BibleKind[];
  onKinds(kinds: BibleKind[]): void;
  onClose(): void;
  onSaved(): void;
}

/** "AI 生成设定": drafts entries from an idea or from the written chapters; the parent keys it per opening. */
export function DraftDialog({ open, project, kinds, onKinds, onClose, onSaved }: Props) {
  const navigate = useNavigate();
  const [s, dispatch] = useReducer(draftReducer, project.summary ?? '', initialDraftState);
  const busy = s.requestId !== null;
  // Leaving the page closes the dialog too, and ends the draft it waits for.
  const shown = useRef(s);
  shown.current = s;
  useEffect(() => () => stopDraft(shown.current, () => {}), []);
  // Closing ends a draft still being written.
  const close = () => {
    stopDraft(s, dispatch);
    onClose();
  };
  // A draft not yet stored cost an AI call; a rewritten idea may be long.
  const requestClose = useDiscardGuard(() => s.draft !== null || !sameFormValues(s.premise, project.summary ?? ''), close);

  const store = async () => {
    if (!s.draft) return;
    dispatch({ type: 'set', fields: { saving: true } });
    const stored = await storeDraft(project.id, s.draft);
    dispatch({ type: 'set', fields: { saving: false } });
    if (!stored) return;
    onClose();
    onSaved();
  };

  const label = s.draft ? '重新生成' : s.mode === 'extract' ? '从章节提取' : '生成';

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
        ...(s.draft
          ? [
              <Button key="save" type="primary" loading={s.saving} onClick={store}>
                存入设定集
              </Button>,
            ]
          : []),
      ]}
    >
      <Segmented
        value={s.mode}
        options={[
          { label: '凭灵感生成', value: 'idea' },
          { label: '从已写章节提取', value: 'extract' },
        ]}
        onChange={(v) => dispatch({ type: 'mode', mode: v as DraftMode })}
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
      {s.mode === 'idea' ? (
        <>
          <div className="note">一句话设定 / 创作灵感（基于它 + 作品题材生成主要角色与世界观，并避开已有设定重复）</div>
          <Input.TextArea
            rows={3}
            maxLength={1000}
            showCount
            value={s.premise}
            onChange={(e) => dispatch({ type: 'set', fields: { premise: e.target.value } })}
            placeholder="例：一个持断剑的少年，在引魂人横行的乱世里追查师父之死，最终叩问长生真相。"
          />
        </>
      ) : (
        <div className="note">
          将读取当前作品<span style={{ color: 'var(--brand)' }}>已写章节的正文</span>
          ，由 AI 结合作品题材 提炼其中出现的角色与世界观，并避开已收录的设定（适合已经写了若干章、想把设定固化进设定集）。正文较长时自动节选。
        </div>
      )}
      <div className="bible-draft-run">
        <Button type="primary" loading={busy} onClick={() => void writeDraft(project, s, kinds, dispatch, navigate)}>
          {label}
        </Button>
        {busy ? (
          <Button danger data-testid="bible-draft-stop" onClick={() => stopDraft(s, dispatch)}>
            停止
          </Button>
        ) : null}
      </div>
      {s.draft ? <DraftList draft={s.draft} onDrop={(key, index) => dispatch({ type: 'drop', key, index })} /> : null}
    </Modal>
  );
}

/** The draft's entries by kind, each with its remove button. */
function DraftList({ draft, onDrop }: { draft: SettingDraft; onDrop(key: keyof SettingDraft, index: number): void }) {
  // One kind of the draft; nothing when the kind has none.
  const section = <T,>(title: string, key: keyof SettingDraft, items: readonly T[], line: (item: T) => ReactNode) =>
    items.length > 0 ? (
      <section>
        <h4>{title}</h4>
        {items.map((item, i) => (
          <div key={i} className="bible-draft-item">
            {line(item)}
            <Tooltip title="不要这个，移除">
              <Button type="text" size="small" icon={<CloseOutlined />} aria-label="不要这个，移除" onClick={() => onDrop(key, i)} />
            </Tooltip>
          </div>
        ))}
      </section>
    ) : null;
  return (
    <>
      <Divider />
      <div className="bible-draft">
        <div className="note">{draftLine(draft)}</div>
        {section('角色', 'characters', draft.characters, (c) => (
          <>
            <b>{c.name}</b> {c.role ? <Tag>{c.role}</Tag> : null} <span>{c.one_liner}</span>
            {(c.traits ?? []).map((t) => (
              <Tag key={t}>{t}</Tag>
            ))}
          </>
        ))}
        {section('世界观', 'worldbuilding', draft.worldbuilding, (w) => (
          <>
            {w.category ? <Tag>{w.category}</Tag> : null} <b>{w.term}</b> <span>{w.description}</span>
          </>
        ))}
        {section('时间线', 'timeline', draft.timeline, (t) => (
          <>
            {t.time_label ? <Tag>{t.time_label}</Tag> : null} <span>{t.event}</span>
          </>
        ))}
      </div>
    </>
  );
}
