import { useEffect, useReducer } from 'react';
import { App, Input, Modal, Radio, Select } from 'antd';
import { errorText } from '../../../api/errors';
import { discoverTargets, sendChecked, setUp } from '../actions';
import {
  BRIDGE_BUILD_COMMAND,
  DEFAULT_ENTRY_NAME,
  PROJECT_CLIENT,
  bridgeReady,
  entryNotation,
  initialSetup,
  setupReducer,
  setupRequest,
  setupWritePath,
  showsTargetChoice,
  targetLabel,
  type ClientDialogProps,
  type Scope,
  type SetupForm,
} from '../logic';
import { CopyText, InstanceBadge } from './Badges';

// A project's .mcp.json is often committed with the project, so it gets no token.
const PROJECT_NOTE = '项目级 .mcp.json 常随项目提交到版本库，所以不含令牌：scrivane-mcp 会改用本机 mcp-rpc.json 里的令牌连接';

/** "接入 {label}": where the entry goes, then the write and its notice. */
export function SetupDialog({ client, status, sidecar, onClose, onDone }: ClientDialogProps) {
  const { message, modal } = App.useApp();
  const [choices, dispatch] = useReducer(setupReducer, initialSetup);
  const { scope, projectPath, tokenName, targets, target, busy } = choices;
  const key = client?.key ?? null;

  useEffect(() => {
    if (key === null) return;
    dispatch({ type: 'reset' });
    let live = true;
    discoverTargets(key).then(
      (list) => {
        if (live) dispatch({ type: 'found', targets: list });
      },
      (e) => {
        if (live) message.error(errorText(e));
      },
    );
    return () => {
      live = false;
    };
  }, [key, message]);

  if (!client) return null;
  const ready = bridgeReady(sidecar);
  const entryName = sidecar?.entryName ?? DEFAULT_ENTRY_NAME;
  const form: SetupForm = {
    client: client.key,
    label: client.label,
    scope,
    projectPath,
    tokenName,
    targets,
    target,
    globalPath: status?.configPath ?? null,
  };
  const project = client.key === PROJECT_CLIENT && scope === 'project';

  const confirm = async () => {
    await sendChecked(setupRequest(form), message, (on) => dispatch({ type: 'set', fields: { busy: on } }), async (req) => {
      const result = await setUp(req.input);
      onClose();
      modal.success({
        title: `已接入 ${client.label}`,
        width: 520,
        content: (
          <div className="mcp-notice" data-testid="setup-notice">
            <div>配置已写入：</div>
            <CopyText text={result.configPath} testId="setup-path" />
            <div>
              {req.project ? (
                PROJECT_NOTE
              ) : (
                <>
                  已生成接入令牌「{result.tokenName}」
                  {result.replacedCount > 0 ? `（已替换 ${result.replacedCount} 个旧令牌）` : ''}
                </>
              )}
              。请<b>重启 {client.label}</b> 后生效， 届时让它读你的小说 / 续写改稿即可。
            </div>
          </div>
        ),
      });
      onDone();
    });
  };

  return (
    <Modal
      open
      title={`接入 ${client.label}`}
      width={540}
      maskClosable={false}
      onCancel={onClose}
      onOk={confirm}
      okText={ready ? '确认接入' : 'sidecar 未就绪'}
      cancelText="取消"
      okButtonProps={{ disabled: !ready, loading: busy }}
      destroyOnHidden
    >
      <div className="mcp-dialog" data-testid="setup-dialog">
        <div className="mcp-line">
          当前实例 <InstanceBadge />· 写入条目 <code>{entryNotation(client.key, entryName)}</code>
        </div>
        {client.key === PROJECT_CLIENT && (
          <div className="mcp-field">
            <div className="mcp-field-title">作用域</div>
            <Radio.Group value={scope} onChange={(e) => dispatch({ type: 'set', fields: { scope: e.target.value as Scope } })}>
              <Radio value="user">全局（所有项目，写 ~/.claude.json）</Radio>
              <Radio value="project">指定写作项目（写 项目/.mcp.json）</Radio>
            </Radio.Group>
            {project && (
              <>
                <Input
                  className="mcp-field-input"
                  aria-label="写作项目目录"
                  value={projectPath}
                  onChange={(e) => dispatch({ type: 'set', fields: { projectPath: e.target.value } })}
                  placeholder={'写作项目目录绝对路径，如 D:\\\\我的小说\\\\星海'}
                />
                <div className="mcp-muted mcp-small" data-testid="project-note">
                  {PROJECT_NOTE}。
                </div>
              </>
            )}
          </div>
        )}
        {showsTargetChoice(form) && (
          <div className="mcp-field">
            <div className="mcp-field-title">写入哪个 {client.label} 实例（检测到云栈托管的多个实例）</div>
            <Select
              className="mcp-select"
              aria-label="目标实例"
              value={target ?? undefined}
              onChange={(v: string) => dispatch({ type: 'set', fields: { target: v } })}
              options={targets.map((t) => ({ value: t.configPath, label: targetLabel(t) }))}
            />
          </div>
        )}
        <div className="mcp-field">
          <div className="mcp-field-title">令牌名称（留空自动命名）</div>
          <Input
            aria-label="令牌名称"
            value={tokenName}
            maxLength={40}
            disabled={project}
            onChange={(e) => dispatch({ type: 'set', fields: { tokenName: e.target.value } })}
            placeholder="如：我的 Claude Code"
          />
        </div>
        <div className="mcp-box" data-testid="setup-target">
          <div>将写入：</div>
          <div className="mcp-mono">{setupWritePath(form)}</div>
          {!ready && (
            <div className="mcp-warn">
              sidecar 二进制未就绪，请先运行 <code>{BRIDGE_BUILD_COMMAND}</code>
            </div>
          )}
        </div>
      </div>
    </Modal>
  );
}
