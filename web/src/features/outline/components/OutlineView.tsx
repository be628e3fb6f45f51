import { useEffect, useMemo, useRef, useState } from 'react';
import { Alert, App, Button, Form, Input, Segmented, Select, Spin } from 'antd';
import { useNavigate } from 'react-router';
import { adoptScript, generateOutline } from '../actions';
import { features } from '../../../lib/features';
import { useOutlineOutputStore } from '../store';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { useWizardStore } from '../../../store/wizard';
import { dragRegionHandlers } from '../../../components/WindowControls';
import {
  PERSPECTIVES,
  TONES,
  chapterTotal,
  countLabel,
  countOptions,
  genreOptions,
  initialForm,
  lengthOptions,
  modeOf,
  outlineRequest,
  pageTexts,
  parseOutline,
  premiseTexts,
  type Layout,
  type OutlineForm,
} from '../logic';
import '../../../components/pagePanes.css';
import './outline.css';

const opts = (list: readonly string[]) => list.map((v) => ({ value: v, label: v }));

/** "/outline": the AI drafts the work's structure, the writer adopts it. */
export function OutlineView() {
  const { message, modal } = App.useApp();
  const navigate = useNavigate();
  const project = useCurrentWorkStore((s) => s.currentProject);
  const { generating, output, error } = useOutlineOutputStore((s) => s.outline);
  // A run that broke off left only the text before the break.
  const partial = !generating && error !== null && output.trim() !== '';
  const [layout, setLayout] = useState<Layout>('series');
  const mode = modeOf(project?.content_type, layout);
  const texts = pageTexts(mode);
  const premise = premiseTexts(mode);
  const [form] = Form.useForm<OutlineForm>();
  const [initial] = useState(() => {
    const w = useWizardStore.getState();
    return initialForm(modeOf(project?.content_type, 'series'), w.pendingPremise, w.pendingTopicPrefs, project);
  });
  // The hand-over records are read once, then cleared.
  useEffect(() => {
    const w = useWizardStore.getState();
    if (w.pendingPremise !== null) w.setPendingPremise(null);
    if (w.pendingTopicPrefs !== null) w.setPendingTopicPrefs(null);
  }, []);
  const [adopting, setAdopting] = useState(false);
  const volumes = useMemo(() => parseOutline(output), [output]);
  const total = chapterTotal(volumes);
  const previewRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = previewRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [output]);

  const generate = async () => {
    if (useOutlineOutputStore.getState().outline.generating) return;
    let values: OutlineForm;
    try {
      await form.validateFields();
      values = { ...initial, ...form.getFieldsValue(true) };
    } catch {
      return;
    }
    await generateOutline(outlineRequest(values, mode, project), navigate);
  };

  const adopt = async () => {
    const text = useOutlineOutputStore.getState().outline.output;
    if (text.trim() === '') return void message.warning(texts.blank);
    if (partial) {
      modal.confirm({
        title: '采纳不完整的大纲？',
        content: '生成在中途中断，大纲只到中断处为止；采纳后按原文现有的内容继续。',
        okText: '仍然采纳',
        cancelText: '取消',
        onOk: () => adoptText(text),
      });
      return;
    }
    await adoptText(text);
  };

  const adoptText = async (text: string) => {
    if (!project) {
      message.warning('请先在书架选择或新建作品');
      navigate('/library');
      return;
    }
    const values: OutlineForm = { ...initial, ...form.getFieldsValue(true) };
    if (!mode.script) {
      useWizardStore
        .getState()
        .setPendingSetup({ outlineText: text, premise: (values.premise ?? '').trim(), genre: values.genre ?? '' });
      navigate('/story-setup');
      return;
    }
    setAdopting(true);
    const made = await adoptScript(project, text, mode);
    setAdopting(false);
    if (made) navigate('/workspace');
  };

  const [info1, info2, info3] = texts.info;

  return (
    <div className="outline-page" data-testid="outline-page">
      <aside className="pane-left outline-left">
        <h3 className="pane-heading" {...dragRegionHandlers()}>
          {texts.heading}
        </h3>
        <Form form={form} layout="vertical" initialValues={initial} className="outline-form" requiredMark={false}>
          <Form.Item name="premise" label={premise.label} rules={[{ required: true, whitespace: true, message: premise.missing }]}>
            <Input.TextArea
              rows={3}
              maxLength={1000}
              showCount
              placeholder="例：一个持断剑的少年，在引魂人横行的乱世里追查师父之死，最终叩问长生的真相。"
            />
          </Form.Item>
          {mode.script ? (
            <Form.Item label="形态">
              <Segmented block value={layout} options={texts.layoutOptions} onChange={(v) => setLayout(v as Layout)} />
              <div className="outline-hint">{texts.layoutHint}</div>
            </Form.Item>
          ) : null}
          <div className="outline-grid">
            {!mode.script ? (
              <Form.Item name="genre" label="题材">
                <Select options={opts(genreOptions(project?.genre))} />
              </Form.Item>
            ) : null}
            <Form.Item name="length" label={texts.lengthLabel}>
              <Select options={opts(lengthOptions(mode))} />
            </Form.Item>
            {!mode.script ? (
              <>
                <Form.Item name="perspective" label="视角">
                  <Select options={opts(PERSPECTIVES)} />
                </Form.Item>
                <Form.Item name="tone" label="基调">
                  <Select options={opts(TONES)} />
                </Form.Item>
              </>
            ) : null}
            <Form.Item name="chapterCount" label={texts.countLabel}>
              <Select options={countOptions(mode).map((v) => ({ value: v, label: countLabel(v, mode) }))} />
            </Form.Item>
          </div>
          <div className="info-note">
            {info1}
            <span className="brand-text">{info2}</span>
            {info3}
          </div>
        </Form>
        <Button type="primary" block loading={generating} onClick={() => void generate()}>
          {texts.generate}
        </Button>
      </aside>
      <section className="outline-right">
        <header className="outline-right-head" {...dragRegionHandlers()}>
          <div className="outline-head-text">
            <div className="outline-title">
              {texts.previewTitle} · {project?.title || '未选作品'}
            </div>
            <div className="outline-caption">{texts.caption}</div>
          </div>
          <div className="outline-tools">
            <Button disabled={generating || output === ''} onClick={() => void generate()}>
              重新生成
            </Button>
            {mode.script || features.storySetup ? (
              <Button type="primary" loading={adopting} disabled={generating || output.trim() === ''} onClick={() => void adopt()}>
                {texts.adopt}
              </Button>
            ) : null}
          </div>
        </header>
        <div className="outline-body" ref={previewRef}>
          <div className="outline-column">
            {output === '' && !generating ? (
              <div className="outline-empty">{texts.empty}</div>
            ) : (
              <>
                {volumes.map((v, i) => (
                  <div className="outline-volume" key={i} data-testid="outline-volume">
                    <div className="outline-volume-head">
                      <span className="outline-volume-name">{v.volume || '未分卷'}</span>
                      <span className="outline-volume-count">{v.chapters.length} 章</span>
                    </div>
                    {v.chapters.map((c, j) => (
                      <div className="outline-chapter" key={j} data-testid="outline-chapter">
                        <span className="outline-chapter-n">{j + 1}</span>
                        <div>
                          <div className="outline-chapter-title">{c.title}</div>
                          {c.summary ? <div className="outline-chapter-summary">{c.summary}</div> : null}
                        </div>
                      </div>
                    ))}
                  </div>
                ))}
                {generating ? (
                  <div className="outline-running">
                    <Spin size="small" /> 正在生成…
                  </div>
                ) : null}
                {partial ? (
                  <Alert
                    className="outline-failure"
                    data-testid="outline-failure"
                    type="warning"
                    showIcon
                    title={`生成中断：${error}`}
                    description="上面的大纲只到中断处为止，并不完整。可点「重新生成」，或在原文里补全后再采纳。"
                  />
                ) : null}
                <div className="outline-caption outline-raw-caption">
                  大纲原文（可微调，采纳时以此为准 · 共 {total} 章）
                </div>
                <Input.TextArea
                  data-testid="outline-raw"
                  autoSize={{ minRows: 4, maxRows: 16 }}
                  value={output}
                  placeholder={'# 第一卷 卷名\n1. 章节标题 | 一句话章纲'}
                  onChange={(e) => useOutlineOutputStore.getState().setOutlineOutput(e.target.value)}
                />
              </>
            )}
          </div>
        </div>
      </section>
    </div>
  );
}
