import { useEffect, useRef, useState } from 'react';
import { App, Button, Input, Modal, Select, Spin, Tag, Tooltip } from 'antd';
import { ReloadOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import type { TopicSuggestion } from '../../../api/types';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { providerApi } from '../../../api/commands';
import { useProviderStore } from '../../../store/provider';
import { useJobSlotStore } from '../../../store/jobSlot';
import { adoptTopic, showTopicError, startBatch, suggestOne, TOPIC_SLOT } from '../actions';
import {
  INITIAL_TOPIC_FORM,
  MARKETS,
  TOPIC_CONTENT_TYPES,
  defaultProviderId,
  formForType,
  topicPreset,
  topicRequest,
  usableProviders,
  type TopicForm,
} from '../logic';
import { useTopicsStore } from '../store';
import '../../../components/pagePanes.css';
import './topics.css';

const opts = (list: readonly string[]) => list.map((v) => ({ value: v, label: v }));

/** "/topic": AI proposals for a new work; one of them becomes the work. */
export function TopicView() {
  const { message } = App.useApp();
  const navigate = useNavigate();
  const topics = useTopicsStore((s) => s.topics);
  const running = useJobSlotStore((s) => !!s.running[TOPIC_SLOT]);
  const result = useJobSlotStore((s) => s.results[TOPIC_SLOT]);
  const usable = usableProviders(useProviderStore((s) => s.providers));
  const [contentType, setContentType] = useState('novel');
  const [form, setForm] = useState<TopicForm>(INITIAL_TOPIC_FORM);
  const [providerId, setProviderId] = useState<number | null>(null);
  const [replacing, setReplacing] = useState<number | null>(null);
  const [adopting, setAdopting] = useState<TopicSuggestion | null>(null);
  const [title, setTitle] = useState('');
  const [busy, setBusy] = useState(false);
  const preset = topicPreset(contentType);
  const provider = providerId ?? defaultProviderId(usable);
  // A replacement that answers after the page was left is dropped.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    // Read anew each time, so a provider set up meanwhile counts.
    providerApi
      .listProviders()
      .then((p) => useProviderStore.getState().setProviders(p ?? []))
      .catch(() => {});
    return () => {
      shown.current = false;
    };
  }, []);

  // The batch's result is taken here, also when it came while the page was away.
  useEffect(() => {
    if (!result) return;
    useJobSlotStore.getState().clear(TOPIC_SLOT);
    if (result.ok) {
      const list = Array.isArray(result.value) ? (result.value as TopicSuggestion[]) : [];
      useTopicsStore.getState().setTopics(list);
      if (list.length === 0) message.warning('没有生成选题，换个灵感或偏好再试');
    } else {
      showTopicError(result.error, navigate);
    }
  }, [result, message, navigate]);

  const patch = (p: Partial<TopicForm>) => setForm((f) => ({ ...f, ...p }));

  const generate = () => {
    if (provider === null) return void message.warning('请先配置 AI 供应商');
    startBatch(topicRequest(form, contentType, provider));
  };

  const replace = async (i: number) => {
    if (replacing !== null || running || provider === null) return;
    setReplacing(i);
    try {
      const one = await suggestOne(topicRequest(form, contentType, provider));
      if (one && shown.current) {
        const list = [...useTopicsStore.getState().topics];
        if (i < list.length) list[i] = one;
        useTopicsStore.getState().setTopics(list);
      }
    } catch (e) {
      if (shown.current) showTopicError(e, navigate);
    } finally {
      if (shown.current) setReplacing(null);
    }
  };

  const openAdopt = (t: TopicSuggestion) => {
    setAdopting(t);
    setTitle(t.title);
  };

  const adopt = async () => {
    if (!adopting || busy) return;
    setBusy(true);
    try {
      const made = await adoptTopic(adopting, title, contentType, form.length);
      message.success(`已创建作品「${made}」，接着生成大纲吧`);
      setAdopting(null);
      navigate('/outline');
    } catch (e) {
      showTopicError(e, navigate);
    } finally {
      setBusy(false);
    }
  };

  let body;
  if (usable.length === 0) {
    body = (
      <div className="empty-state topic-empty" data-testid="topic-no-provider">
        <div className="topic-empty-title">还没有可用的 AI 供应商</div>
        <div className="topic-caption">配置一个云端大模型的 API Key 后即可生成选题</div>
        <Button type="primary" onClick={() => navigate('/settings', { state: { providerKind: 'chat' } })}>
          去设置配置
        </Button>
      </div>
    );
  } else if (running) {
    body = (
      <div className="empty-state topic-empty">
        <Spin />
        <div className="topic-caption">AI 正在构思选题，请稍候…</div>
      </div>
    );
  } else if (topics.length === 0) {
    body = <div className="empty-state topic-empty topic-caption">填写左侧设定，点「生成选题方案」</div>;
  } else {
    body = (
      <div className="topic-grid">
        {topics.map((t, i) => (
          <TopicCard key={i} topic={t} replacing={replacing === i} onReplace={() => void replace(i)} onAdopt={() => openAdopt(t)} />
        ))}
      </div>
    );
  }

  return (
    <div className="topic-page" data-testid="topic-page">
      <aside className="pane-left">
        <h3 className="pane-heading" {...dragRegionHandlers()}>
          AI 选题 <span className="topic-badge">定核</span>
        </h3>
        <div className="topic-form">
          <div className="topic-field">
            <span className="topic-label">内容类型</span>
            <Select
              aria-label="内容类型"
              value={contentType}
              options={TOPIC_CONTENT_TYPES}
              onChange={(v: string) => {
                setContentType(v);
                patch(formForType(v));
              }}
            />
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
              onChange={(e) => patch({ idea: e.target.value })}
            />
          </div>
          <div className="topic-grid2">
            <div className="topic-field">
              <span className="topic-label">{preset.genreLabel}</span>
              <Select aria-label={preset.genreLabel} value={form.genre} options={opts(preset.genres)} onChange={(v: string) => patch({ genre: v })} />
            </div>
            <div className="topic-field">
              <span className="topic-label">{preset.audienceLabel}</span>
              <Select aria-label={preset.audienceLabel} value={form.audience} options={opts(preset.audiences)} onChange={(v: string) => patch({ audience: v })} />
            </div>
            <div className="topic-field">
              <span className="topic-label">{preset.lengthLabel}</span>
              <Select aria-label={preset.lengthLabel} value={form.length} options={opts(preset.lengths)} onChange={(v: string) => patch({ length: v })} />
            </div>
            <div className="topic-field">
              <span className="topic-label">市场倾向</span>
              <Select aria-label="市场倾向" value={form.market} options={opts(MARKETS)} onChange={(v: string) => patch({ market: v })} />
            </div>
          </div>
          {usable.length > 0 ? (
            <div className="topic-field">
              <span className="topic-label">AI 供应商</span>
              <Select
                aria-label="AI 供应商"
                value={provider ?? undefined}
                options={usable.map((p) => ({ value: p.id, label: p.name }))}
                onChange={(v: number) => setProviderId(v)}
              />
            </div>
          ) : null}
          <div className="info-note">
            采用某个选题后，自动建作品并带入设定，可直接接着<span className="brand-text"> 生成大纲</span>。
          </div>
        </div>
        <Button type="primary" block loading={running} disabled={usable.length === 0} onClick={generate}>
          生成选题方案
        </Button>
        {topics.length > 0 ? (
          <Button block className="topic-again" disabled={running} onClick={generate}>
            换一批
          </Button>
        ) : null}
      </aside>
      <section className="topic-right">
        <header className="topic-right-head" {...dragRegionHandlers()}>
          <div className="topic-title">选题方案 · AI 推荐</div>
          <div className="topic-caption">挑一个你最有感觉的 → 一键建作品</div>
        </header>
        <div className="topic-body">{body}</div>
      </section>
      <Modal
        open={adopting !== null}
        title="采用选题 · 确认书名"
        maskClosable={false}
        okText="建作品并去大纲"
        cancelText="取消"
        confirmLoading={busy}
        onOk={() => void adopt()}
        onCancel={() => setAdopting(null)}
        destroyOnHidden
      >
        <div className="topic-caption">书名（可修改）</div>
        <Input aria-label="书名" value={title} maxLength={60} onChange={(e) => setTitle(e.target.value)} />
        <div className="topic-caption topic-gap">一句话设定</div>
        <div>{adopting?.logline}</div>
      </Modal>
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
    <div className={`topic-card${t.recommended ? ' recommended' : ''}`} data-testid="topic-card">
      <div className="topic-card-head">
        <span className="topic-card-title">《{t.title}》</span>
        {t.recommended ? <span className="topic-star">★ 推荐</span> : null}
        <Tooltip title="换这一个">
          <Button type="text" size="small" aria-label="换这一个" icon={<ReloadOutlined spin={replacing} />} onClick={onReplace} />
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
