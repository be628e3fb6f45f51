import { useCallback, useEffect, useState } from 'react';
import { App, Button, Card, Tag, Tooltip, type TableColumnsType } from 'antd';
import { ApiOutlined, CheckCircleFilled } from '@ant-design/icons';
import { errorText } from '../../../api/errors';
import type { ClientStatus, McpAuditEntry } from '../../../api/types';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { MCP_USAGE_NOTE } from '../../../components/UsageNotes';
import { useLatestRequest } from '../../../hooks/useLatestRequest';
import { loadMcpData, type McpData } from '../actions';
import { BRIDGE_BUILD_COMMAND, CLIENTS, auditFailure, bridgeReady, clientRow, kindLabel, type ClientDialogProps, type ClientEntry } from '../logic';
import { InstanceBadge } from './Badges';
import { RemoveDialog } from './RemoveDialog';
import { SetupDialog } from './SetupDialog';
import { TokenDialog } from './TokenDialog';
import { Muted, RecordTable, TokenTable } from './TokenTable';
import './mcp.css';
import { useMounted } from '../../../hooks/useMounted';

const INTRO =
  '让 Claude Code / Codex / Claude Desktop / Cursor 等 AI 客户端直接读写你这本小说的正文与设定集， 用更强的模型续写、改稿、审校。Claude Code 与 Codex 还会自动发现云栈（Yunzhan）托管的多个实例， 可逐个接入。';
const SETUP_NOTE =
  '点「接入」会先弹窗确认目标与作用域，确认后才写入并生成令牌。 Claude Code 可选全局 / 指定写作项目；Claude Code 与 Codex 检测到云栈多实例时， 接入与取消接入都能选具体实例（可同时接入多处）。 接入 / 取消接入后均需';



/** "/mcp": the local endpoint, the assistants' set-up, tokens and recent calls. */
export function McpView() {
  const { message } = App.useApp();
  const [data, setData] = useState<McpData | null>(null);
  const [loading, setLoading] = useState(false);
  const [setupFor, setSetupFor] = useState<ClientEntry | null>(null);
  const [removeFor, setRemoveFor] = useState<ClientEntry | null>(null);
  const [tokenOpen, setTokenOpen] = useState(false);
  const latest = useLatestRequest();
  const shown = useMounted();

  const reload = useCallback(() => {
    setLoading(true);
    latest(
      loadMcpData(),
      (d) => {
        if (!shown.current) return;
        setData(d);
        setLoading(false);
      },
      (e) => {
        if (!shown.current) return;
        setLoading(false);
        message.error(errorText(e));
      },
    );
  }, [latest, message, shown]);

  useEffect(() => reload(), [reload]);

  const sidecar = data?.sidecar ?? null;
  const ready = bridgeReady(sidecar);
  const statusOf = (key: string): ClientStatus | undefined => data?.clients.find((c) => c.client === key);

  const auditColumns: TableColumnsType<McpAuditEntry> = [
    { title: '时间', dataIndex: 'created_at', key: 'created_at', width: 170 },
    { title: '来源', dataIndex: 'source', key: 'source' },
    { title: '工具', dataIndex: 'tool', key: 'tool' },
    {
      title: '结果',
      key: 'ok',
      width: 90,
      render: (_: unknown, a: McpAuditEntry) => {
        if (a.ok) return <Tag color="green">成功</Tag>;
        const failure = auditFailure(a.kind);
        return (
          <Tooltip title={failure.hint}>
            <Tag color="red">{failure.label}</Tag>
          </Tooltip>
        );
      },
    },
  ];

  // What the set-up and removal dialogs know of the client they are open for.
  const clientDialog = (client: ClientEntry | null, onClose: () => void): ClientDialogProps => ({
    client,
    status: client ? statusOf(client.key) : undefined,
    sidecar,
    onClose,
    onDone: reload,
  });

  return (
    <div className="mcp-page" data-testid="mcp-page">
      <header className="mcp-header" {...dragRegionHandlers()}>
        <ApiOutlined className="mcp-header-icon" />
        <span className="mcp-title">MCP 接入</span>
        {sidecar && <InstanceBadge />}
      </header>
      <div className="mcp-scroll">
        <div className="mcp-column">
          <p className="mcp-intro">{INTRO}</p>

          <Card size="small" title="本地服务与环境" loading={loading && !data} data-testid="mcp-env">
            <div className="mcp-line" data-testid="mcp-endpoint">
              端点：
              {data?.endpoint.running ? <Tag color="green">运行中</Tag> : <Tag color="red">未启动</Tag>}
              {data?.endpoint.url && <span className="mcp-mono">{data.endpoint.url}</span>}
            </div>
            <div className="mcp-line" data-testid="mcp-environment">
              环境：
              {sidecar && <InstanceBadge />}
              {sidecar && <span>{kindLabel(sidecar.kind)}</span>}
              {sidecar && (
                <Tooltip title="开发版与正式版用不同条目名，可同时挂在同一客户端互不覆盖。Codex 写 TOML 段 [mcp_servers.<条目名>]，其余客户端写 JSON 字段 mcpServers.<条目名>">
                  <span>
                    {' '}· 条目名 <code>{sidecar.entryName}</code>
                  </span>
                </Tooltip>
              )}
            </div>
            <div className="mcp-line" data-testid="mcp-sidecar">
              sidecar：
              {ready && sidecar?.path ? (
                <span className="mcp-mono">{sidecar.path}</span>
              ) : (
                sidecar && (
                  <Muted>
                    未找到（开发环境请先运行 <code>{BRIDGE_BUILD_COMMAND}</code>）
                  </Muted>
                )
              )}
            </div>
          </Card>

          <Card size="small" title="一键接入" data-testid="mcp-clients">
            {CLIENTS.map((c) => {
              const row = clientRow(c, statusOf(c.key));
              return (
                <div key={c.key} className="mcp-client" data-client={c.key}>
                  <div className="mcp-client-text">
                    <div className="mcp-client-head">
                      <span className="mcp-client-label">{c.label}</span>
                      {row.connected && (
                        <span className="mcp-connected" data-testid="client-connected">
                          <CheckCircleFilled /> 已接入{row.count}
                        </span>
                      )}
                      {row.instances && (
                        <Tooltip title="检测到云栈托管的多个实例，接入 / 取消接入时可选具体实例">
                          <span className="mcp-muted">{row.instances}</span>
                        </Tooltip>
                      )}
                    </div>
                    <Tooltip title={row.detail}>
                      <div className="mcp-client-detail" data-testid="client-detail">
                        {row.detail}
                      </div>
                    </Tooltip>
                  </div>
                  <div className="mcp-actions">
                    <Button type="primary" disabled={!ready} onClick={() => setSetupFor(c)}>
                      {row.connected ? '重新接入' : '接入'}
                    </Button>
                    {row.connected && (
                      <Button danger onClick={() => setRemoveFor(c)}>
                        取消接入
                      </Button>
                    )}
                  </div>
                </div>
              );
            })}
            <p className="mcp-note">
              {SETUP_NOTE}
              <b>重启对应客户端</b>生效。
            </p>
          </Card>

          <Card
            size="small"
            title="接入令牌"
            data-testid="mcp-tokens"
            extra={<Button onClick={() => setTokenOpen(true)}>新建令牌</Button>}
          >
            <TokenTable tokens={data?.tokens} onChanged={reload} />
            <p className="mcp-note mcp-muted">
              AI 用量（估算）：{MCP_USAGE_NOTE}完整口径见「设置 · AI 用量」。
            </p>
          </Card>

          <Card size="small" title="最近调用" data-testid="mcp-audit" extra={<Button loading={loading} onClick={reload}>刷新</Button>}>
            <RecordTable<McpAuditEntry> columns={auditColumns} rows={data?.audit} empty="暂无调用记录" scroll={{ y: 240 }} />
          </Card>
        </div>
      </div>
      <SetupDialog {...clientDialog(setupFor, () => setSetupFor(null))} />
      <RemoveDialog {...clientDialog(removeFor, () => setRemoveFor(null))} />
      <TokenDialog open={tokenOpen} onClose={() => setTokenOpen(false)} onDone={reload} />
    </div>
  );
}
