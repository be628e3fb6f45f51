import { Tag, Tooltip, Typography } from 'antd';

/** The instance this program is: the released one, writing the entry "scrivane". */
export function InstanceBadge() {
  return (
    <Tooltip title="当前为正式版实例：写入 entry「scrivane」、连 mcp-rpc.json">
      <Tag color="gold" data-testid="instance-badge">
        正式版
      </Tag>
    </Tooltip>
  );
}

/** A path or token the writer copies: monospace, with the library's copy button. */
export function CopyText({ text, testId }: { text: string; testId?: string }) {
  return (
    <Typography.Text className="mcp-mono mcp-copy" copyable={{ text }} data-testid={testId}>
      {text}
    </Typography.Text>
  );
}
