import { Form, Input, Modal, Select } from 'antd';
import type { EntryValues, Kind } from '../logic';

export const ROLES = ['主角', '反派', '配角', '导师', '其他'];
export const CATEGORIES = ['地点', '势力', '设定', '专有名词', '物品'];

const KIND_NAMES: Record<Kind, string> = { character: '角色', world: '世界观', timeline: '时间线' };
const opts = (list: readonly string[]) => list.map((v) => ({ value: v, label: v }));

export type { EntryValues } from '../logic';

/** The dialog that edits or adds one draft entry; saving hands the form's values back. */
export function EntryEditor({
  kind,
  isNew,
  initial,
  onSave,
  onCancel,
}: {
  kind: Kind;
  isNew: boolean;
  initial: EntryValues;
  onSave(values: EntryValues): void;
  onCancel(): void;
}) {
  const [form] = Form.useForm<EntryValues>();
  const save = async () => {
    try {
      await form.validateFields();
    } catch {
      return;
    }
    onSave(form.getFieldsValue(true));
  };
  return (
    <Modal
      open
      title={`${isNew ? '新增' : '编辑'}${KIND_NAMES[kind]}`}
      okText="保存"
      cancelText="取消"
      maskClosable={false}
      width={kind === 'character' ? 560 : 480}
      styles={{ body: { maxHeight: '60vh', overflowY: 'auto' } }}
      onOk={() => void save()}
      onCancel={onCancel}
    >
      <Form form={form} layout="vertical" initialValues={initial} requiredMark={false}>
        {kind === 'character' ? (
          <>
            <Form.Item name="name" label="角色名" rules={[{ required: true, whitespace: true, message: '请输入角色名' }]}>
              <Input placeholder="如：林夜" />
            </Form.Item>
            <Form.Item name="role" label="定位">
              <Select allowClear options={opts(ROLES)} />
            </Form.Item>
            <Form.Item name="one_liner" label="一句话定位">
              <Input placeholder="含年龄/身份/标志，如「持断剑的夜行少年」" />
            </Form.Item>
            {(
              [
                ['appearance', '外貌'],
                ['personality', '性格'],
                ['relations', '人物关系'],
              ] as const
            ).map(([name, label]) => (
              <Form.Item key={name} name={name} label={label}>
                <Input.TextArea autoSize={{ minRows: 1, maxRows: 3 }} />
              </Form.Item>
            ))}
            <Form.Item name="traits" label="特征标签">
              <Select mode="tags" tokenSeparators={[',']} open={false} suffixIcon={null} placeholder="回车/逗号分隔，如 冷峻寡言" />
            </Form.Item>
            <Form.Item name="notes" label="备注">
              <Input.TextArea autoSize={{ minRows: 1, maxRows: 3 }} />
            </Form.Item>
          </>
        ) : kind === 'world' ? (
          <>
            <Form.Item name="category" label="分类">
              <Select allowClear options={opts(CATEGORIES)} />
            </Form.Item>
            <Form.Item name="term" label="词条名" rules={[{ required: true, whitespace: true, message: '请输入词条名' }]}>
              <Input placeholder="如：引魂宗" />
            </Form.Item>
            <Form.Item name="description" label="说明">
              <Input.TextArea autoSize={{ minRows: 2, maxRows: 6 }} />
            </Form.Item>
          </>
        ) : (
          <>
            <Form.Item name="time_label" label="时间点 / 阶段">
              <Input placeholder="如：序章 / 第一卷中期 / 十年前" />
            </Form.Item>
            <Form.Item name="event" label="事件" rules={[{ required: true, whitespace: true, message: '请输入事件' }]}>
              <Input.TextArea autoSize={{ minRows: 2, maxRows: 6 }} />
            </Form.Item>
          </>
        )}
      </Form>
    </Modal>
  );
}
