// The topic page's left column: content type, idea, preferences, provider and the batch buttons.
import { Button, Input, Select } from 'antd';
import type { ApiProvider } from '../../../api/types';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { MARKETS, TOPIC_CONTENT_TYPES, topicPreset, type TopicForm } from '../logic';

const opts = (list: readonly string[]) => list.map((v) => ({ value: v, label: v }));

export function TopicFormPane(p: {
  contentType: string;
  form: TopicForm;
  usable: ApiProvider[];
  provider: number | null;
  running: boolean;
  hasTopics: boolean;
  onContentType(v: string): void;
  onPatch(patch: Partial<TopicForm>): void;
  onProvider(id: number): void;
  onGenerate(): void;
}) {
  const { form, onPatch } = p;
  const preset = topicPreset(p.contentType);
  const select = (label: string, key: 'genre' | 'audience' | 'length' | 'market', list: readonly string[]) => (
    <div className="topic-field">
      <span className="topic-label">{label}</span>
      <Select aria-label={label} value={form[key]} options={opts(list)} onChange={(v: string) => onPatch({ [key]: v })} />
    </div>
  );
  return (
    <aside className="pane-left">
      <h3 className="pane-heading" {...dragRegionHandlers()}>
        AI 选题 <span className="topic-badge">定核</span>
      </h3>
      <div className="topic-form">
        <div className="topic-field">
          <span className="topic-label">内容类型</span>
          <Select aria-label="内容类型" value={p.contentType} options={TOPIC_CONTENT_TYPES} onChange={p.onContentType} />
        </div>
        <div className="topic-field">
          <span className="topic-label">
            你的灵感<span className="topic-muted">（可留空，让 AI 全自动推荐）</span>
          </span>
          <Input.TextArea
            rows={3}
            maxLength={1000}
            showCount
            value={form.idea}
            placeholder={preset.placeholder}
            onChange={(e) => onPatch({ idea: e.target.value })}
          />
        </div>
        <div className="topic-grid2">
          {select(preset.genreLabel, 'genre', preset.genres)}
          {select(preset.audienceLabel, 'audience', preset.audiences)}
          {select(preset.lengthLabel, 'length', preset.lengths)}
          {select('市场倾向', 'market', MARKETS)}
        </div>
        {p.usable.length > 0 ? (
          <div className="topic-field">
            <span className="topic-label">AI 供应商</span>
            <Select
              aria-label="AI 供应商"
              value={p.provider ?? undefined}
              options={p.usable.map((x) => ({ value: x.id, label: x.name }))}
              onChange={p.onProvider}
            />
          </div>
        ) : null}
        <div className="info-note">
          采用某个选题后，自动建作品并带入设定，可直接接着<span className="brand-text"> 生成大纲</span>。
        </div>
      </div>
      <Button type="primary" block loading={p.running} disabled={p.usable.length === 0} onClick={p.onGenerate}>
        生成选题方案
      </Button>
      {p.hasTopics ? (
        <Button block className="topic-again" disabled={p.running} onClick={p.onGenerate}>
          换一批
        </Button>
      ) : null}
    </aside>
  );
}
