import { useEffect, useReducer, useRef } from 'react';
import { App, Input, Modal } from 'antd';
import { useNavigate } from 'react-router';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { useProviderStore } from '../../../store/provider';
import { useJobSlotStore } from '../../../store/jobSlot';
import { adoptChosen, refreshProviders, replaceTopic, startBatch, stopBatch, takeBatch, TOPIC_SLOT } from '../actions';
import { INITIAL_TOPIC_PAGE, defaultProviderId, topicPageReducer, topicRequest, usableProviders } from '../logic';
import { useTopicsStore } from '../store';
import { TopicBody } from './TopicCards';
import { TopicFormPane } from './TopicFormPane';
import '../../../components/pagePanes.css';
import './topics.css';

/** "/topic": AI proposals for a new work; one of them becomes the work. */
export function TopicView() {
  const { message } = App.useApp();
  const navigate = useNavigate();
  const topics = useTopicsStore((s) => s.topics);
  const running = useJobSlotStore((s) => !!s.running[TOPIC_SLOT]);
  const result = useJobSlotStore((s) => s.results[TOPIC_SLOT]);
  const usable = usableProviders(useProviderStore((s) => s.providers));
  const [page, dispatch] = useReducer(topicPageReducer, INITIAL_TOPIC_PAGE);
  const provider = page.providerId ?? defaultProviderId(usable);
  // A replacement that answers after the page was left is dropped.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    refreshProviders();
    return () => {
      shown.current = false;
    };
  }, []);

  // The batch's result is taken here, also when it came while the page was away.
  useEffect(() => {
    if (result) takeBatch(result, navigate);
  }, [result, navigate]);

  const request = () => topicRequest(page.form, page.contentType, provider);

  const generate = () => {
    if (provider === null) return void message.warning('请先配置 AI 供应商');
    startBatch(request());
  };

  const replace = (i: number) => {
    if (running || provider === null) return;
    void replaceTopic(page, i, request(), dispatch, () => shown.current, navigate);
  };

  return (
    <div className="topic-page" data-testid="topic-page">
      <TopicFormPane
        contentType={page.contentType}
        form={page.form}
        usable={usable}
        provider={provider}
        running={running}
        hasTopics={topics.length > 0}
        onContentType={(contentType) => dispatch({ type: 'contentType', contentType })}
        onPatch={(patch) => dispatch({ type: 'form', patch })}
        onProvider={(providerId) => dispatch({ type: 'set', fields: { providerId } })}
        onGenerate={generate}
      />
      <section className="topic-right">
        <header className="topic-right-head" {...dragRegionHandlers()}>
          <div className="topic-title">选题方案 · AI 推荐</div>
          <div className="topic-caption">挑一个你最有感觉的 → 一键建作品</div>
        </header>
        <div className="topic-body">
          <TopicBody
            hasProvider={usable.length > 0}
            running={running}
            topics={topics}
            replacing={page.replacing?.index ?? null}
            onSetUp={() => navigate('/settings', { state: { providerKind: 'chat' } })}
            onStop={stopBatch}
            onReplace={replace}
            onAdopt={(topic) => dispatch({ type: 'adopt', topic })}
          />
        </div>
      </section>
      <Modal
        open={page.adopting !== null}
        title="采用选题 · 确认书名"
        maskClosable={false}
        okText="建作品并去大纲"
        cancelText="取消"
        confirmLoading={page.busy}
        onOk={() => void adoptChosen(page, dispatch, navigate)}
        onCancel={() => dispatch({ type: 'adopt', topic: null })}
        destroyOnHidden
      >
        <div className="topic-caption">书名（可修改）</div>
        <Input aria-label="书名" value={page.title} maxLength={60} onChange={(e) => dispatch({ type: 'set', fields: { title: e.target.value } })} />
        <div className="topic-caption topic-gap">一句话设定</div>
        <div>{page.adopting?.logline}</div>
      </Modal>
    </div>
  );
}
