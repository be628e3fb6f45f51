// The topic page's right side: the state of the batch and the proposal cards.
import { Button, Spin, Tag, Tooltip } from 'antd';
import { ReloadOutlined } from '@ant-design/icons';
import type { TopicSuggestion } from '../../../api/types';

export function TopicBody(p: {
  hasProvider: boolean;
  running: boolean;
  topics: TopicSuggestion[];
  replacing: number | null;
  onSetUp(): void;
  onStop(): void;
  onReplace(index: number): void;
  onAdopt(topic: TopicSuggestion): void;
}) {
  if (!p.hasProvider) {
    return (
      <div className="empty-state topic-empty" data-testid="topic-no-provider">
        <div className="topic-empty-title">还没有可用的 AI 供应商</div>
        <div className="topic-caption">配置一个云端大模型的 API Key 后即可生成选题</div>
        <Button type="primary" onClick={p.onSetUp}>
          去设置配置
        </Button>
      </div>
    );
  }
  if (p.running) {
    return (
      <div className="empty-state topic-empty">
        <Spin />
        <div className="topic-caption">AI 正在构思选题，请稍候…</div>
        <Button size="small" danger data-testid="topic-stop" onClick={p.onStop}>
          停止
        </Button>
      </div>
    );
  }
  if (p.topics.length === 0) return <div className="empty-state topic-empty topic-caption">填写左侧设定，点「生成选题方案」</div>;
  return (
    <div className="topic-grid">
      {p.topics.map((t, i) => (
        <TopicCard key={i} topic={t} replacing={p.replacing === i} onReplace={() => p.onReplace(i)} onAdopt={() => p.onAdopt(t)} />
      ))}
    </div>
  );
}

function TopicCard({ topic: t, replacing, onReplace, onAdopt }: { topic: TopicSuggestion; replacing: boolean; onReplace(): void; onAdopt(): void }) {
  const lines: Array<[string, string | undefined]> = [
    ['卖点：', t.selling_point],
    ['金手指：', t.cheat],
    ['差异化：', t.edge],
    ['钩子：', t.hook],
    ['知识点：', t.key_points?.length ? t.key_points.join('、') : ''],
    ['时长：', t.duration],
  ];
  return (
    <div className={`surface topic-card${t.recommended ? ' recommended' : ''}`} data-testid="topic-card">
      <div className="topic-card-head">
        <span className="topic-card-title">《{t.title}》</span>
        {t.recommended ? <span className="topic-star">★ 推荐</span> : null}
        <Tooltip title={replacing ? '停止' : '换这一个'}>
          <Button type="text" size="small" aria-label={replacing ? '停止换这一个' : '换这一个'} icon={<ReloadOutlined spin={replacing} />} onClick={onReplace} />
        </Tooltip>
      </div>
      <div className="topic-chips">
        {t.genre ? <Tag>{t.genre}</Tag> : null}
        {t.audience ? <Tag>{t.audience}</Tag> : null}
      </div>
      <div className="topic-logline">{t.logline}</div>
      {lines
        .filter(([, v]) => v)
        .map(([label, v]) => (
          <div className="topic-line" key={label}>
            <span className="topic-line-label">{label}</span>
            {v}
          </div>
        ))}
      <Button block type={t.recommended ? 'primary' : 'default'} className="topic-adopt" onClick={onAdopt}>
        采用此选题 → 建作品
      </Button>
    </div>
  );
}
