import { useEffect, useMemo, useReducer } from 'react';
import { App, Button, Input, Modal, Select, Tag } from 'antd';
import { importShare, SharePreviewer, testShare } from '../actions';
import { importReady, initialShareImport, kindLabel, PROTOCOL_OPTIONS, shareImportReducer, type ImportFields } from '../logic';
import { useProviderTest } from './useProviderTest';

interface Props {
  open: boolean;
  onClose: () => void;
}

/** "导入供应商配置": a share string or an interchange document, previewed before it is imported. */
export function ImportDialog({ open, onClose }: Props) {
  const { message } = App.useApp();
  const [{ share, preview, error, fields, busy }, dispatch] = useReducer(shareImportReducer, initialShareImport);
  const setBusy = (b: typeof busy) => dispatch({ type: 'set', fields: { busy: b } });
  const testing = useProviderTest();
  // Closing the dialog ends a test still waiting for its service.
  const close = () => {
    testing.stop(true);
    onClose();
  };

  const previewer = useMemo(() => new SharePreviewer((p, e) => dispatch({ type: 'previewed', preview: p, error: e })), []);
  useEffect(() => () => previewer.cancel(), [previewer]);

  const ready = importReady(preview, error, fields);
  const set = (patch: Partial<ImportFields>) => dispatch({ type: 'fields', patch });

  const missing = () => {
    if (!preview) message.warning('请先粘贴可识别的分享串');
    return !preview;
  };

  const doImport = async () => {
    if (missing() || !preview || !ready) return;
    setBusy('import');
    const ok = await importShare({ share, preview, ...fields });
    setBusy('');
    if (ok) close();
  };

  const doTest = () =>
    testing.start(() =>
      missing() || !preview || !ready || preview.bundle
        ? null
        : testShare({ share, endpoint: fields.endpoint, model: fields.model, protocol: fields.protocol }),
    );

  const chat = preview?.kind === 'chat';

  return (
    <Modal
      open={open}
      title="导入供应商配置"
      onCancel={close}
      destroyOnHidden
      width={560}
      footer={[
        <Button key="cancel" onClick={close}>
          取消
        </Button>,
        <Button key="test" loading={testing.testing} disabled={!!preview && (preview.bundle || !ready)} onClick={doTest}>
          测试
        </Button>,
        ...(testing.testing
          ? [
              <Button key="stop" onClick={() => testing.stop()}>
                停止
              </Button>,
            ]
          : []),
        <Button key="import" type="primary" loading={busy === 'import'} disabled={!!preview && !ready} onClick={doImport}>
          导入
        </Button>,
      ]}
    >
      <div className="field">
        <span className="field-label">分享串</span>
        <Input.TextArea
          value={share}
          autoSize={{ minRows: 3, maxRows: 6 }}
          placeholder="粘贴分享串：Scrivane 串（scrivane-provider- 开头）或其它软件复制的跨软件 tessel JSON"
          aria-label="分享串"
          onChange={(e) => {
            dispatch({ type: 'set', fields: { share: e.target.value } });
            previewer.set(e.target.value);
          }}
        />
        {error && <div className="field-warning">{error}</div>}
      </div>
      {preview && (
        <div className="surface-inset share-panel">
          <div className="share-panel-head">
            <span>已识别 · {kindLabel(preview.kind)}，可调整后导入</span>
            <Tag color={preview.format === 'tessel' ? 'purple' : 'cyan'}>
              {preview.format === 'tessel' ? '跨软件 tessel' : 'Scrivane 串'}
            </Tag>
          </div>
          {preview.bundle ? (
            <div className="share-bundle">
              <div>打包里有 {preview.bundleNames.length} 个配置，将按原样全部导入：</div>
              <ul>
                {preview.bundleNames.map((n, i) => (
                  <li key={`${i}-${n}`}>{n}</li>
                ))}
              </ul>
              {preview.skipped > 0 && (
                <div className="note">已跳过 {preview.skipped} 个设备绑定的 OAuth 档案（搬过来也用不了）。</div>
              )}
            </div>
          ) : (
            <div className="share-fields">
              <label className="field">
                <span className="field-label">名称</span>
                <Input value={fields.name} placeholder="供应商名称" onChange={(e) => set({ name: e.target.value })} aria-label="名称" />
              </label>
              {chat && (
                <div className="field">
                  <span className="field-label">接口协议</span>
                  <Select
                    value={fields.protocol}
                    options={PROTOCOL_OPTIONS}
                    onChange={(v) => set({ protocol: v })}
                    style={{ width: 200 }}
                    aria-label="接口协议"
                  />
                </div>
              )}
              <label className="field">
                <span className="field-label">API 端点</span>
                <Input value={fields.endpoint} onChange={(e) => set({ endpoint: e.target.value })} aria-label="API 端点" />
              </label>
              <label className="field">
                <span className="field-label">模型{chat ? '' : '（可留空）'}</span>
                <Input value={fields.model} onChange={(e) => set({ model: e.target.value })} aria-label="模型" />
              </label>
              <div className="share-key">
                密钥：{preview.hasKey ? '已自带（导入时本机加密保存，界面不显示明文）' : '不含 Key（导入后需在卡片手填）'}
              </div>
            </div>
          )}
        </div>
      )}
      <p className="note">导入后会新建一个供应商，其 API Key 用本机主密钥重新加密保存，明文不落库。</p>
    </Modal>
  );
}
