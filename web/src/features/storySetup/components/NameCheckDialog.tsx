import { useState } from 'react';
import { AutoComplete, Button, Modal, Tag } from 'antd';
import type { NameRow } from '../logic';

const NOTE =
  '下面这些角色的名字在大纲里一次都没出现，大纲里可能用了别的名字。章节按大纲建成后，AI 写作会照章纲里的名字写。 选出大纲里对应的名字，会统一改成角色卡上的名字；大纲里确实没有这个人就留空。';

/** Asks which outline name each unmatched character goes by; hands back the rows as chosen. */
export function NameCheckDialog({
  rows: initial,
  onBack,
  onKeep,
  onUnify,
}: {
  rows: NameRow[];
  onBack(): void;
  onKeep(): void;
  onUnify(rows: NameRow[]): void;
}) {
  const [rows, setRows] = useState(initial);
  return (
    <Modal
      open
      title="角色名和大纲对不上"
      width={560}
      maskClosable={false}
      onCancel={onBack}
      footer={[
        <Button key="back" onClick={onBack}>
          返回修改
        </Button>,
        <Button key="keep" onClick={onKeep}>
          不处理，直接生成
        </Button>,
        <Button key="unify" type="primary" onClick={() => onUnify(rows)}>
          统一后生成章节
        </Button>,
      ]}
    >
      <p className="setup-caption">{NOTE}</p>
      {rows.map((r, i) => (
        <div className="setup-name-row" key={i} data-testid="name-row">
          <span className="setup-name">
            {r.name}
            {r.role ? <Tag className="setup-name-role">{r.role}</Tag> : null}
          </span>
          <span className="setup-caption">← 大纲里的</span>
          <AutoComplete
            aria-label={`${r.name}在大纲里的名字`}
            className="setup-name-field"
            value={r.from}
            options={r.candidates.map((c) => ({ value: c }))}
            allowClear
            placeholder="留空 = 大纲里没有这个人"
            onChange={(v: string) => setRows((list) => list.map((x, j) => (j === i ? { ...x, from: v ?? '' } : x)))}
          />
        </div>
      ))}
    </Modal>
  );
}
