// The question before a finding or a missing sentence is ignored: a reason
// is required, and "other" needs a note.
import { Alert, Input, Modal, Select } from 'antd';
import { useReducer } from 'react';
import type { ComplianceInfo } from '../../../api/types';
import { fieldsReducer } from '../../../lib/fields';
import { addIgnore } from '../actions';
import { ignoreInput, ignoreReady, IGNORE_START, type IgnoreState } from '../ignore/logic';
import { FIELD_LABELS, type IgnoreTarget } from '../logic';


export function IgnoreDialog({
  target,
  cut,
  info,
  projectId,
  onClose,
  onDone,
}: {
  target: IgnoreTarget;
  cut: boolean;
  info: ComplianceInfo | null;
  projectId: number;
  onClose(): void;
  onDone(): void;
}) {
  const [s, dispatch] = useReducer(fieldsReducer<IgnoreState>, IGNORE_START);
  const { code, note, busy } = s;
  const other = code === 'other';
  const chosen = info?.reason_codes.find((r) => r.code === code);
  const term = 'finding' in target ? target.finding.term : target.missing.required_text;
  const ready = ignoreReady(s);

  const confirm = async () => {
    dispatch({ type: 'set', fields: { busy: true } });
    if (await addIgnore(ignoreInput(target, projectId, s))) onDone();
    else dispatch({ type: 'set', fields: { busy: false } });
  };

  return (
    <Modal
      open
      centered
      width={520}
      title={`忽略「${term}」`}
      maskClosable={false}
      okText="确认忽略"
      cancelText="取消"
      okButtonProps={{ disabled: !ready, loading: busy }}
      onOk={() => void confirm()}
      onCancel={() => {
        if (!busy) onClose();
      }}
      styles={{ body: { maxHeight: 'calc(100vh - 220px)', overflowY: 'auto' } }}
    >
      {'finding' in target ? (
        <Alert
          type="warning"
          showIcon
          title={`将忽略该字段内此词的所有出现位置（当前 ${cut ? '至少 ' : ''}${target.count} 处），之后新增的同词也不再提示`}
          description={`字段：${FIELD_LABELS[target.finding.field] ?? '—'}。想只放过其中某一处，目前做不到：要么都忽略，要么把那一处改掉。随时可以在「显示已忽略」里撤销。`}
        />
      ) : (
        <Alert type="warning" showIcon title="将不再提示「疑似缺少」这一条，直到你撤销忽略" />
      )}
      <div className="cp-field-label">忽略理由（必选）</div>
      <Select
        style={{ width: '100%' }}
        placeholder="选择理由"
        value={code}
        onChange={(c) => dispatch({ type: 'set', fields: { code: c } })}
        aria-label="忽略理由"
        options={(info?.reason_codes ?? []).map((r) => ({
          value: r.code,
          label: r.code === 'other' ? r.label : `${r.article}：${r.label}`,
        }))}
      />
      {chosen?.quote ? (
        <div className="cp-muted cp-quote">
          {chosen.article} 原文：{chosen.quote}
        </div>
      ) : null}
      {info?.justification_notice ? <Alert type="info" showIcon title={info.justification_notice} /> : null}
      <div className="cp-field-label">备注{other ? '（选「其他」必须填写）' : '（可选）'}</div>
      <Input.TextArea
        value={note}
        maxLength={500}
        autoSize={{ minRows: 2, maxRows: 4 }}
        aria-label="备注"
        placeholder={other ? '说明为什么这里不适用' : '例如：商品注册商标名称里就含这个词'}
        onChange={(e) => dispatch({ type: 'set', fields: { note: e.target.value } })}
      />
    </Modal>
  );
}
