import { Popover } from 'antd';

// Display labels of the usage operations that the usage table counts.
const COUNTED = ['AI 提炼卖点', '多候选整章', '体检命中「AI 改写这一句」', '事实核对 AI 复核'];

export const PRICE_NOTE = '改单价不回写已有记录';

/** Where the usage of a work-limited token's calls is counted; the MCP page shows it too. */
export const MCP_USAGE_NOTE =
  '限定作品的 MCP 令牌调用不涉及作品的 AI 工具（如只给商品提炼卖点、不带作品）时，这次用量记在「无作品」名下。';

export const USAGE_NOTES: readonly string[] = [
  `只统计带货专项新增的 AI 调用：${COUNTED.join('、')}。既有的续写、整章（含一键全本）流式生成、分镜拆解、一致性检查等不计入。`,
  '一行 = 一个实际发出的 HTTP 请求：网络重试、格式修复重试、失败的请求都各算一次。',
  '「失败请求数」只算 HTTP 层面失败的请求；模型返回的内容格式不对、修复重试后仍不对时，这两次请求都算成功（请求本身成功了）。',
  `token 与费用都是估算：token 按请求与返回的文字长度近似估算，不是供应商账单；费用 = 估算 token × 记账当时你填的单价，${PRICE_NOTE}；没填单价的供应商只计数、不计费。`,
  MCP_USAGE_NOTE,
];

/** "口径说明": how the AI usage figures are counted. */
export function UsageNotes() {
  return (
    <Popover
      trigger={['hover', 'click']}
      title="AI 用量口径（估算）"
      content={
        <ol style={{ maxWidth: 420, paddingLeft: 18, margin: 0 }}>
          {USAGE_NOTES.map((n) => (
            <li key={n}>{n}</li>
          ))}
        </ol>
      }
    >
      <span className="link-button">口径说明</span>
    </Popover>
  );
}
