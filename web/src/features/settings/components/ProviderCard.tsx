import { useEffect, useMemo, useReducer } from 'react';
import { App, AutoComplete, Button, Input, Select, Switch, Tag } from 'antd';
import { ApiOutlined, CheckCircleFilled, CloudOutlined, DownOutlined, RightOutlined, ThunderboltOutlined } from '@ant-design/icons';
import { platform } from '../../../api/platform';
import type { ApiProvider } from '../../../api/types';
import { deleteProvider, fetchModels, revealKey, saveProvider, switchProvider, testConnection } from '../actions';
import { cardApplyUrl, cardModelOptions, cardSubtitle, chatProtocol, PROTOCOL_OPTIONS, providerCardReducer, providerCardState, providerIcon, type ProviderCardState } from '../logic';
import type { Preset } from '../presets';
import { UnitPrice } from './UnitPrice';
import { useProviderTest } from './useProviderTest';

const ICONS = { deepseek: <ThunderboltOutlined />, qwen: <CloudOutlined />, generic: <ApiOutlined /> };

interface Props {
  provider: ApiProvider;
  presets: readonly Preset[];
}

export function ProviderCard({ provider: p, presets }: Props) {
  const { modal } = App.useApp();
  const [s, dispatch] = useReducer(providerCardReducer, p, providerCardState);
  const { open, endpoint, model, protocol, fetched, key, keyVisible, busy } = s;
  // The card opens and folds only by toggle, which forgets the key.
  const set = (fields: Partial<Omit<ProviderCardState, 'open'>>) => dispatch({ type: 'set', fields });

  // Stored values that changed (after a save here or elsewhere) replace the typed ones.
  useEffect(() => dispatch({ type: 'set', fields: { endpoint: p.endpoint ?? '' } }), [p.endpoint]);
  useEffect(() => dispatch({ type: 'set', fields: { model: p.model ?? '' } }), [p.model]);
  useEffect(() => dispatch({ type: 'set', fields: { protocol: chatProtocol(p.extra, p.endpoint) } }), [p.extra, p.endpoint]);

  const toggleOpen = () => dispatch({ type: 'toggle' });
  const test = useProviderTest();

  const run = async <T,>(what: typeof busy, job: () => Promise<T>): Promise<T> => {
    set({ busy: what });
    try {
      return await job();
    } finally {
      set({ busy: '' });
    }
  };

  const reveal = async () => {
    const k = await run('reveal', () => revealKey(p.id));
    if (k !== null) dispatch({ type: 'revealed', key: k });
  };

  const onVisible = (visible: boolean) => {
    if (visible && key === '' && p.has_key) reveal();
    else set({ keyVisible: visible });
  };

  const save = async () => {
    const emptied = await run('save', () => saveProvider(p, { endpoint, model, protocol, key }));
    if (emptied) dispatch({ type: 'forgetKey' });
  };

  const confirmDelete = () =>
    modal.confirm({
      title: `删除供应商「${p.name}」？`,
      content: '删除后其加密 Key 一并清除，不可恢复。',
      okText: '删除',
      okButtonProps: { danger: true },
      cancelText: '取消',
      onOk: () => deleteProvider(p),
    });

  const getModels = async () => {
    const models = await run('fetch', () =>
      fetchModels({ id: p.id, endpoint, key, kind: p.kind, protocol }, (url) => set({ endpoint: url })),
    );
    if (models) set({ fetched: models });
  };

  const modelOptions = useMemo(() => cardModelOptions(p, endpoint, presets, fetched), [p, endpoint, presets, fetched]);
  const applyUrl = cardApplyUrl(p.name, endpoint, presets);

  return (
    <div className={`surface provider-card${p.enabled ? ' enabled' : ''}`} data-provider-id={p.id}>
      <div
        className="provider-card-head"
        role="button"
        tabIndex={0}
        aria-expanded={open}
        onClick={toggleOpen}
        onKeyDown={(e) => {
          if (e.target === e.currentTarget && (e.key === 'Enter' || e.key === ' ')) {
            e.preventDefault();
            toggleOpen();
          }
        }}
      >
        <span className="provider-fold">{open ? <DownOutlined /> : <RightOutlined />}</span>
        <span className={`provider-icon ${providerIcon(p.name)}`}>{ICONS[providerIcon(p.name)]}</span>
        <div className="provider-title">
          <div className="provider-name-row">
            <span className="provider-name">{p.name}</span>
            {p.enabled && <Tag color="processing">使用中</Tag>}
            {p.has_key && (
              <span className="provider-keyed">
                <CheckCircleFilled /> 已配置
              </span>
            )}
          </div>
          <div className="provider-sub">{cardSubtitle(p)}</div>
        </div>
        <span onClick={(e) => e.stopPropagation()}>
          <Switch
            checked={p.enabled}
            loading={busy === 'switch'}
            aria-label={`启用${p.name}`}
            onChange={(on) => run('switch', () => switchProvider(p, on, { endpoint, model }))}
          />
        </span>
      </div>
      {open && (
        <div className="provider-card-body">
          <div className="field-pair">
            <label className="field">
              <span className="field-label">API 端点</span>
              <Input value={endpoint} onChange={(e) => set({ endpoint: e.target.value })} aria-label="API 端点" />
            </label>
            <div className="field">
              <span className="field-label">
                模型
                <button type="button" className="link-button field-link" disabled={busy === 'fetch'} onClick={getModels}>
                  获取
                </button>
              </span>
              <AutoComplete
                value={model}
                options={modelOptions}
                onChange={(v) => set({ model: v })}
                placeholder="点击选预置，或直接输入自定义模型名"
                aria-label="模型"
              />
            </div>
          </div>
          {p.kind === 'chat' && (
            <div className="field">
              <span className="field-label">接口协议</span>
              <Select
                value={protocol}
                options={PROTOCOL_OPTIONS}
                onChange={(v) => set({ protocol: v })}
                style={{ width: 200 }}
                aria-label="接口协议"
              />
              <div className="note">
                Claude / Claude Code 代理选「Anthropic」；DeepSeek/Qwen/OpenAI 等选「OpenAI 兼容」。选错会「响应解析失败」
              </div>
            </div>
          )}
          <div className="field">
            <span className="field-label">
              API Key <span className="note">后端加密保存</span>
              {p.has_key && (
                <button type="button" className="link-button field-link" disabled={busy === 'reveal'} onClick={reveal}>
                  查看已存密钥
                </button>
              )}
            </span>
            <Input.Password
              value={key}
              onChange={(e) => set({ key: e.target.value })}
              visibilityToggle={{ visible: keyVisible, onVisibleChange: onVisible }}
              placeholder={p.has_key ? '已配置，留空则不改；点保存生效' : '输入 API Key，点保存生效'}
              autoComplete="off"
              aria-label="API Key"
            />
            {applyUrl && (
              <button type="button" className="link-button apply-link" onClick={() => platform.openUrl(applyUrl)}>
                没有 Key？前往申请
              </button>
            )}
          </div>
          {p.kind === 'chat' && <UnitPrice providerId={p.id} />}
          <div className="provider-actions">
            <Button type="text" danger onClick={confirmDelete}>
              删除
            </Button>
            <Button loading={test.testing} onClick={() => test.start(() => testConnection(p.id))}>
              测试连接
            </Button>
            {test.testing && <Button onClick={() => test.stop()}>停止</Button>}
            <Button type="primary" loading={busy === 'save'} onClick={save}>
              保存
            </Button>
          </div>
        </div>
      )}
    </div>
  );
}
