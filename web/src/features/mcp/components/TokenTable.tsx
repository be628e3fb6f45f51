// The tokens' table with their revoke and delete, and the plain record
// table the page's lists share.
import { App, Button, Table, Tag, type TableColumnsType } from 'antd';
import type { ReactNode } from 'react';
import { errorText } from '../../../api/errors';
import type { McpTokenInfo } from '../../../api/types';
import { deleteToken, revokeToken } from '../actions';

export const Muted = ({ children }: { children: ReactNode }) => <span className="mcp-muted">{children}</span>;

/** A page table of stored records (tokens, calls), one row each, unpaged. */
export function RecordTable<T extends { id: number | string }>({ columns, rows, empty, scroll }: { columns: TableColumnsType<T>; rows: T[] | undefined; empty: string; scroll?: { y: number } }) {
  return <Table<T> size="small" rowKey="id" columns={columns} dataSource={rows ?? []} pagination={false} scroll={scroll} locale={{ emptyText: empty }} />;
}

export function TokenTable({ tokens, onChanged }: { tokens: McpTokenInfo[] | undefined; onChanged(): void }) {
  const { message, modal } = App.useApp();
  const reload = onChanged;
  const confirmToken = (t: McpTokenInfo, revoke: boolean) =>
    modal.confirm({
      title: revoke ? `吊销令牌「${t.name}」？` : `删除令牌「${t.name}」？`,
      content: revoke ? '吊销后该令牌立即失效（记录保留，可在列表查看）。' : '彻底删除该令牌记录，不可恢复。',
      okText: revoke ? '吊销' : '删除',
      okButtonProps: { danger: true },
      cancelText: '取消',
      onOk: async () => {
        try {
          await (revoke ? revokeToken(t.id) : deleteToken(t.id));
          reload();
        } catch (e) {
          message.error(errorText(e));
        }
      },
    });
  
  const tokenColumns: TableColumnsType<McpTokenInfo> = [
    { title: '名称', dataIndex: 'name', key: 'name' },
    {
      title: '权限',
      key: 'read_only',
      render: (_: unknown, t: McpTokenInfo) => (t.read_only ? <Tag>只读</Tag> : <Tag color="blue">可读写</Tag>),
    },
    {
      title: '状态',
      key: 'revoked',
      render: (_: unknown, t: McpTokenInfo) => (t.revoked ? <Tag color="red">已吊销</Tag> : <Tag color="green">有效</Tag>),
    },
    { title: '创建时间', dataIndex: 'created_at', key: 'created_at' },
    {
      title: '最近使用',
      key: 'last_used_at',
      render: (_: unknown, t: McpTokenInfo) => t.last_used_at ?? <Muted>—</Muted>,
    },
    {
      title: '操作',
      key: 'actions',
      render: (_: unknown, t: McpTokenInfo) => (
        <span className="mcp-actions">
          {!t.revoked && (
            <Button size="small" onClick={() => confirmToken(t, true)}>
              吊销
            </Button>
          )}
          <Button size="small" danger onClick={() => confirmToken(t, false)}>
            删除
          </Button>
        </span>
      ),
    },
  ];
  return <RecordTable<McpTokenInfo> columns={tokenColumns} rows={tokens} empty="暂无令牌（一键接入会自动生成，也可手动新建）" />;
}
