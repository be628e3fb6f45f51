import { useEffect, useMemo, useState } from 'react';
import { AutoComplete, Button, Form, Input, Modal, Select, Tooltip } from 'antd';
import { QuestionCircleOutlined } from '@ant-design/icons';
import { platform } from '../../../api/platform';
import { createProvider, fetchModels, testConfig } from '../actions';
import {
  buildExtra,
  formFromPreset,
  initialPresetKey,
  kindLabel,
  presetGroups,
  presetMatches,
  PROTOCOL_OPTIONS,
  type Protocol,
} from '../logic';
import type { Preset } from '../presets';
import { useProviderTest } from './useProviderTest';
import type { ProviderKind } from '../../../api/types';

interface Props {
  open: boolean;
  kind: ProviderKind;
  presets: readonly Preset[];
  onClose: () => void;
}

interface Values {
  name: string;
  endpoint: string;
  model: string;
  protocol: Protocol;
  apiKey?: string;
  extra?: Record<string, string>;
}

function withTip(label: string, tip: string) {
  return (
    <span>
      {label}{' '}
      <Tooltip title={tip}>
        <QuestionCircleOutlined className="field-tip" />
      </Tooltip>
    </span>
  );
}

/** "添加{kind}供应商": a fresh form for every opening (the parent keys it per opening). */
export function AddProviderDialog({ open, kind, presets, onClose }: Props) {
  const [form] = Form.useForm<Values>();
  const [chosen, setChosen] = useState<string | null>(null);
  const [fetched, setFetched] = useState<string[] | null>(null);
  const [busy, setBusy] = useState<'' | 'fetch' | 'add'>('');
  const testing = useProviderTest();
  // Closing the dialog ends a test still waiting for its service.
  const close = () => {
    testing.stop(true);
    onClose();
  };

  // The preset waits for the catalogue when the dialog opened before it arrived.
  const presetKey = chosen ?? initialPresetKey(kind, presets);
  const preset = presets.find((p) => p.key === presetKey && p.kind === kind);
  const initial = useMemo(() => formFromPreset(presetKey, preset), [presetKey, preset]);
  useEffect(() => {
    if (open && chosen === null) form.setFieldsValue(initial);
  }, [open, chosen, initial, form]);
  const label = kindLabel(kind);

  const choose = (key: string) => {
    const next = presets.find((p) => p.key === key && p.kind === kind);
    setChosen(key);
    setFetched(null);
    form.setFieldsValue({ ...formFromPreset(key, next), extra: {} });
  };

  const groups = useMemo(
    () =>
      presetGroups(kind, presets).map((g) => ({
        label: g.label,
        title: g.label,
        options: g.presets.map((p) => ({ value: p.key, label: p.label, preset: p })),
      })),
    [kind, presets],
  );

  const modelOptions = (fetched && fetched.length ? fetched.map((m) => ({ value: m, label: m })) : preset?.models) ?? [];

  const run = async (what: typeof busy, job: () => Promise<unknown>) => {
    setBusy(what);
    try {
      await job();
    } finally {
      setBusy('');
    }
  };

  const test = () =>
    testing.start(async () => {
      try {
        await form.validateFields(['endpoint']);
      } catch {
        return null;
      }
      const v = form.getFieldsValue(true) as Values;
      return testConfig(v.endpoint ?? '', v.model ?? '', v.apiKey ?? '', kind);
    });

  const getModels = () =>
    run('fetch', async () => {
      const v = form.getFieldsValue(true) as Values;
      const models = await fetchModels(
        { id: null, endpoint: v.endpoint ?? '', key: v.apiKey ?? '', kind, protocol: v.protocol ?? 'openai' },
        (url) => form.setFieldValue('endpoint', url),
      );
      if (models) setFetched(models);
    });

  const submit = () =>
    run('add', async () => {
      const v = await form.validateFields().catch(() => null);
      if (!v) return; // the form marks the fields
      const all = form.getFieldsValue(true) as Values;
      const ok = await createProvider({
        name: v.name,
        endpoint: v.endpoint,
        model: v.model,
        key: v.apiKey ?? '',
        kind,
        extra: buildExtra(kind, preset, all.extra ?? {}, all.protocol ?? 'openai', v.endpoint),
      });
      if (ok) onClose();
    });

  return (
    <Modal
      open={open}
      title={`添加${label}供应商`}
      onCancel={close}
      mask={{ closable: false }}
      destroyOnHidden
      width={560}
      footer={[
        <Button key="test" loading={testing.testing} onClick={test}>
          测试连接
        </Button>,
        ...(testing.testing
          ? [
              <Button key="stop" onClick={() => testing.stop()}>
                停止
              </Button>,
            ]
          : []),
        <Button key="cancel" onClick={close}>
          取消
        </Button>,
        <Button key="add" type="primary" loading={busy === 'add'} onClick={submit}>
          添加
        </Button>,
      ]}
    >
      <Form form={form} layout="vertical" initialValues={initial}>
        <Form.Item label={withTip('平台', '选平台自动填端点与模型；也可选「自定义端点」手动填写')}>
          <Select
            value={preset ? presetKey : undefined}
            options={groups}
            onChange={choose}
            showSearch={{
              filterOption: (input, option) => {
                const p = (option as { preset?: Preset } | undefined)?.preset;
                return !!p && presetMatches(p, input);
              },
            }}
            optionRender={(o) => {
              const p = (o.data as { preset?: Preset }).preset;
              return (
                <div className="preset-option">
                  <div>{p?.label ?? o.label}</div>
                  {p?.hint && <div className="preset-hint">{p.hint}</div>}
                </div>
              );
            }}
            aria-label="平台"
          />
        </Form.Item>
        <Form.Item
          name="name"
          label="名称"
          rules={[{ required: true, whitespace: true, message: '请输入供应商名称' }]}
        >
          <Input placeholder="如 DeepSeek / 自定义端点" />
        </Form.Item>
        <Form.Item
          name="endpoint"
          label="API 端点（base url）"
          rules={[{ required: true, whitespace: true, message: '请输入端点' }]}
        >
          <Input />
        </Form.Item>
        {kind === 'chat' && (
          <Form.Item
            name="protocol"
            label={withTip(
              '接口协议',
              'Claude / Claude Code 代理选「Anthropic」（/v1/messages）；DeepSeek/Qwen/OpenAI 等选「OpenAI 兼容」。选错会「响应解析失败」',
            )}
          >
            <Select options={PROTOCOL_OPTIONS} />
          </Form.Item>
        )}
        <Form.Item
          label={
            <span>
              模型{' '}
              <button type="button" className="link-button field-link" disabled={busy === 'fetch'} onClick={getModels}>
                获取
              </button>
            </span>
          }
        >
          <Form.Item name="model" noStyle rules={[{ required: true, whitespace: true, message: '请输入模型名' }]}>
            <AutoComplete options={modelOptions} aria-label="模型" />
          </Form.Item>
        </Form.Item>
        {(preset?.extraFields ?? []).map((f) => (
          <Form.Item
            key={f.key}
            name={['extra', f.key]}
            label={f.label}
            rules={f.required ? [{ required: true, whitespace: true, message: `请输入${f.label}` }] : undefined}
          >
            <Input placeholder={f.placeholder} />
          </Form.Item>
        ))}
        <Form.Item name="apiKey" label="API Key（可选，后端加密保存）">
          <Input.Password autoComplete="off" />
        </Form.Item>
        {preset?.applyUrl && (
          <button type="button" className="link-button" onClick={() => platform.openUrl(preset.applyUrl!)}>
            没有 Key？前往申请
          </button>
        )}
      </Form>
    </Modal>
  );
}
