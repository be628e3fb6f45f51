// The outline page's left column: the premise and the preferences the
// request carries, and the generate button.
import { Button, Form, Input, Segmented, Select, type FormInstance } from 'antd';
import { dragRegionHandlers } from '../../../components/WindowControls';
import {
  PERSPECTIVES,
  TONES,
  countLabel,
  countOptions,
  genreOptions,
  lengthOptions,
  pageTexts,
  premiseTexts,
  type Layout,
  type Mode,
  type OutlineForm,
} from '../logic';

const opts = (list: readonly string[]) => list.map((v) => ({ value: v, label: v }));

export function OutlineFormPane(p: {
  form: FormInstance<OutlineForm>;
  initial: OutlineForm;
  mode: Mode;
  workGenre: string | null | undefined;
  generating: boolean;
  onLayout(layout: Layout): void;
  onGenerate(): void;
}) {
  const { mode } = p;
  const texts = pageTexts(mode);
  const premise = premiseTexts(mode);
  const [info1, info2, info3] = texts.info;
  return (
    <aside className="pane-left outline-left">
      <h3 className="pane-heading" {...dragRegionHandlers()}>
        {texts.heading}
      </h3>
      <Form form={p.form} layout="vertical" initialValues={p.initial} className="outline-form" requiredMark={false}>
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
            <Segmented block value={mode.layout} options={texts.layoutOptions} onChange={(v) => p.onLayout(v as Layout)} />
            <div className="outline-hint">{texts.layoutHint}</div>
          </Form.Item>
        ) : null}
        <div className="outline-grid">
          {!mode.script ? (
            <Form.Item name="genre" label="题材">
              <Select options={opts(genreOptions(p.workGenre))} />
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
      <Button type="primary" block loading={p.generating} onClick={p.onGenerate}>
        {texts.generate}
      </Button>
    </aside>
  );
}
