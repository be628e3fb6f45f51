import { useEffect, useMemo, useReducer, useRef, useState } from 'react';
import { App, Button, Form } from 'antd';
import { useNavigate } from 'react-router';
import { adoptOutline, generateOutline, stopOutline } from '../actions';
import { features } from '../../../lib/features';
import { OUTLINE_STOPPED, useOutlineOutputStore } from '../store';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { useWizardStore } from '../../../store/wizard';
import { dragRegionHandlers } from '../../../components/WindowControls';
import {
  chapterTotal,
  initialForm,
  isPartial,
  modeOf,
  outlineNotice,
  outlineRequest,
  pageTexts,
  parseOutline,
  type OutlineForm,
  type OutlinePage,
} from '../logic';
import { fieldsReducer } from '../../../lib/fields';
import { OutlineFormPane } from './OutlineFormPane';
import { OutlinePreview } from './OutlinePreview';
import '../../../components/pagePanes.css';
import './outline.css';

/** "/outline": the AI drafts the work's structure, the writer adopts it. */
export function OutlineView() {
  const { message, modal } = App.useApp();
  const navigate = useNavigate();
  const project = useCurrentWorkStore((s) => s.currentProject);
  const slot = useOutlineOutputStore((s) => s.outline);
  const { generating, output } = slot;
  const [page, dispatch] = useReducer(fieldsReducer<OutlinePage>, { layout: 'series', adopting: false });
  const mode = modeOf(project?.content_type, page.layout);
  const texts = pageTexts(mode);
  const notice = outlineNotice(slot, texts.generate, OUTLINE_STOPPED);
  // A run that broke off left only the text before the break.
  const partial = isPartial(notice);
  const [form] = Form.useForm<OutlineForm>();
  const [initial] = useState(() => {
    const w = useWizardStore.getState();
    return initialForm(modeOf(project?.content_type, 'series'), w.pendingPremise, w.pendingTopicPrefs, project);
  });
  // The hand-over records are read once, then cleared; the page's failures are told while it is shown.
  useEffect(() => {
    const w = useWizardStore.getState();
    if (w.pendingPremise !== null) w.setPendingPremise(null);
    if (w.pendingTopicPrefs !== null) w.setPendingTopicPrefs(null);
    useOutlineOutputStore.getState().setViewing(true);
    return () => useOutlineOutputStore.getState().setViewing(false);
  }, []);
  const volumes = useMemo(() => parseOutline(output), [output]);
  const previewRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = previewRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [output]);

  const values = (): OutlineForm => ({ ...initial, ...form.getFieldsValue(true) });

  const generate = async () => {
    if (useOutlineOutputStore.getState().outline.generating) return;
    try {
      await form.validateFields();
    } catch {
      return;
    }
    await generateOutline(outlineRequest(values(), mode, project), texts.generate, navigate);
  };

  const adopt = () => {
    const text = useOutlineOutputStore.getState().outline.output;
    if (text.trim() === '') return void message.warning(texts.blank);
    const run = () => adoptOutline(project, text, mode, values(), navigate, dispatch);
    if (!partial) return void run();
    modal.confirm({
      title: '采纳不完整的大纲？',
      content: '生成在中途中断，大纲只到中断处为止；采纳后按原文现有的内容继续。',
      okText: '仍然采纳',
      cancelText: '取消',
      onOk: run,
    });
  };

  return (
    <div className="outline-page" data-testid="outline-page">
      <OutlineFormPane
        form={form}
        initial={initial}
        mode={mode}
        workGenre={project?.genre}
        generating={generating}
        onLayout={(layout) => dispatch({ type: 'set', fields: { layout } })}
        onGenerate={() => void generate()}
      />
      <section className="outline-right">
        <header className="page-head outline-right-head" {...dragRegionHandlers()}>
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
              <Button type="primary" loading={page.adopting} disabled={generating || output.trim() === ''} onClick={adopt}>
                {texts.adopt}
              </Button>
            ) : null}
          </div>
        </header>
        <OutlinePreview
          bodyRef={previewRef}
          output={output}
          generating={generating}
          volumes={volumes}
          total={chapterTotal(volumes)}
          notice={notice}
          empty={texts.empty}
          onStop={stopOutline}
          onEdit={(text) => useOutlineOutputStore.getState().setOutlineOutput(text)}
        />
      </section>
    </div>
  );
}
