import { useEffect, useMemo, useReducer, useRef } from 'react';
import { Alert, AutoComplete, Button, Form, Input, Radio, Select, Tooltip } from 'antd';
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import type { Product } from '../../../api/records';
import type { TtsVoice } from '../../../api/types';
import {
  CARD_FORM_START,
  cardFormReducer,
  changedFields,
  formValuesFrom,
  lengthRule,
  normalizeForm,
  PRODUCT_CATEGORIES,
  PRODUCT_LIMITS,
  RISK_LEVELS,
  sameProduct,
  TAG_SEPARATORS,
  type NormalizedProduct,
  type ProductFormValues,
} from '../logic';

interface Props {
  product: Product;
  voices: TtsVoice[];
  onDirty(dirty: boolean): void;
  /** Stores the changed fields; false when that failed. */
  onSave(changes: Partial<NormalizedProduct>): Promise<boolean>;
}

const RISK_TIP =
  '美妆 / 保健等功效类商品建议选「严格」。选「严格」后，合规体检会把法条原词「治愈率」「有效率」的严重度提为「高」，并额外检查治愈、治疗、疗效、根治、预防疾病、药到病除、无副作用这 7 个疗效 / 安全性断言类词；其它词条的严重度不变。品类里含医疗 / 药品 / 保健食品等词时也会按同样口径处理';
const FORBIDDEN_TIP =
  '合规体检会在绑定本商品的作品和本商品的商品卡里把这些词标出来提示（只提示，不会替换）；脚本骨架按模板生成，不会避开这些词，生成后请自行检查修改。输入后回车或用逗号 / 顿号分隔';

const tagControl = <Select mode="tags" open={false} suffixIcon={null} tokenSeparators={TAG_SEPARATORS} placeholder="输入后回车" />;

/** The product card ("基本信息") with its baseline: it knows when it holds unsaved edits. */
export function ProductForm({ product, voices, onDirty, onSave }: Props) {
  const [form] = Form.useForm<ProductFormValues>();
  const initial = useMemo(() => formValuesFrom(product), []); // eslint-disable-line react-hooks/exhaustive-deps
  const baseline = useRef<NormalizedProduct>(normalizeForm(initial));
  const [{ dirty, saving, stale }, dispatch] = useReducer(cardFormReducer, CARD_FORM_START);
  const dirtyRef = useRef(false);

  const setDirty = (d: boolean) => {
    dirtyRef.current = d;
    dispatch({ type: 'dirty', on: d });
    onDirty(d);
  };
  const setStale = (on: boolean) => dispatch({ type: 'stale', on });
  const recompute = () => setDirty(!sameProduct(normalizeForm(form.getFieldsValue(true)), baseline.current));

  const reload = (p: Product) => {
    const values = formValuesFrom(p);
    form.resetFields();
    form.setFieldsValue(values);
    baseline.current = normalizeForm(values);
    setStale(false);
    setDirty(false);
  };

  // A newer version of the shown product: taken over while clean, else only flagged.
  const seen = useRef(product);
  useEffect(() => {
    if (seen.current === product) return;
    seen.current = product;
    if (sameProduct(normalizeForm(formValuesFrom(product)), baseline.current)) return;
    if (dirtyRef.current) setStale(true);
    else reload(product);
  }, [product]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => () => onDirty(false), []); // eslint-disable-line react-hooks/exhaustive-deps

  const save = async () => {
    if (saving) return;
    try {
      await form.validateFields();
    } catch {
      return;
    }
    const current = normalizeForm(form.getFieldsValue(true));
    const changes = changedFields(baseline.current, current);
    const old = baseline.current;
    baseline.current = current;
    setDirty(false);
    dispatch({ type: 'set', fields: { saving: true } });
    const ok = await onSave(changes);
    dispatch({ type: 'set', fields: { saving: false } });
    if (ok) setStale(false);
    else {
      baseline.current = old;
      recompute();
    }
  };

  const voiceOptions = voices.map((v) => ({ value: v.id, label: v.gender ? `${v.label}（${v.gender}）` : v.label, search: `${v.id} ${v.label}` }));

  return (
    <div className="pd-form" data-testid="product-form">
      {stale ? (
        <Alert
          type="warning"
          showIcon
          style={{ marginBottom: 12 }}
          message="这个商品刚在别处被修改过"
          description="你有未保存的修改，所以没有自动刷新。可以先保存（会覆盖别处的修改），或载入最新内容（放弃当前未保存的修改）。"
          action={
            <Button size="small" onClick={() => reload(product)}>
              载入最新
            </Button>
          }
        />
      ) : null}
      <Form form={form} layout="vertical" initialValues={initial} onValuesChange={recompute}>
        <Form.Item
          name="name"
          label="商品名称"
          rules={[{ required: true, whitespace: true, message: '商品名称不能为空' }, lengthRule('商品名称', PRODUCT_LIMITS.name)]}
        >
          <Input placeholder="必填" />
        </Form.Item>
        <div className="pd-form-row">
          <Form.Item name="brand" label="品牌" rules={[lengthRule('品牌', PRODUCT_LIMITS.short)]}>
            <Input />
          </Form.Item>
          <Form.Item name="category" label="品类" rules={[lengthRule('品类', PRODUCT_LIMITS.short)]}>
            <AutoComplete
              allowClear
              options={PRODUCT_CATEGORIES.map((c) => ({ value: c }))}
              filterOption={(input, o) => String(o?.value ?? '').includes(input)}
            />
          </Form.Item>
        </div>
        <div className="pd-form-row">
          <Form.Item
            name="price_text"
            label={<Tooltip title="原样文本；不填则脚本骨架里不会出现任何金额">价格 / 促销文案</Tooltip>}
            rules={[lengthRule('价格文案', PRODUCT_LIMITS.short)]}
          >
            <Input />
          </Form.Item>
          <Form.Item name="risk_level" label={<Tooltip title={RISK_TIP}>风险等级</Tooltip>}>
            <Radio.Group optionType="button" options={RISK_LEVELS.map((r) => ({ value: r.value, label: r.label }))} />
          </Form.Item>
        </div>
        <Form.Item label="商品参数">
          <Form.List name="specs">
            {(fields, { add, remove }) => (
              <div className="pd-specs">
                {fields.map((f) => (
                  <div key={f.key} className="pd-spec-row">
                    <Form.Item name={[f.name, 'key']} noStyle rules={[lengthRule('参数名', 50)]}>
                      <Input placeholder="参数名，如 容量" />
                    </Form.Item>
                    <Form.Item name={[f.name, 'value']} noStyle rules={[lengthRule('参数值', PRODUCT_LIMITS.short)]}>
                      <Input placeholder="参数值，如 500ml" />
                    </Form.Item>
                    <Tooltip title="删除这一行参数">
                      <Button aria-label="删除这一行参数" icon={<DeleteOutlined />} onClick={() => remove(f.name)} />
                    </Tooltip>
                  </div>
                ))}
                <Button type="dashed" icon={<PlusOutlined />} onClick={() => add({ key: '', value: '' })}>
                  添加参数
                </Button>
              </div>
            )}
          </Form.List>
        </Form.Item>
        <Form.Item name="tone" label="品牌语气" rules={[lengthRule('品牌语气', PRODUCT_LIMITS.short)]}>
          <Input placeholder="如：亲切、专业、克制" />
        </Form.Item>
        <Form.Item name="link_text" label="商品链接 / 小店文本" rules={[lengthRule('商品链接', PRODUCT_LIMITS.long)]}>
          <Input placeholder="仅记录，不会被访问" />
        </Form.Item>
        <Form.Item name="forbidden_words" label={<Tooltip title={FORBIDDEN_TIP}>商品级禁用词</Tooltip>}>
          {tagControl}
        </Form.Item>
        <Form.Item name="hashtags" label="话题标签">
          {tagControl}
        </Form.Item>
        <Form.Item name="title_text" label="标题候选（一行一条）">
          <Input.TextArea autoSize={{ minRows: 2, maxRows: 8 }} placeholder="每行一个备选标题" />
        </Form.Item>
        <Form.Item
          name="license_note"
          label={<Tooltip title="真人出镜、素材授权、品牌授权等，仅记录">授权 / 资质备注</Tooltip>}
          rules={[lengthRule('授权备注', PRODUCT_LIMITS.long)]}
        >
          <Input.TextArea autoSize={{ minRows: 2, maxRows: 6 }} />
        </Form.Item>
        <div className="pd-form-row">
          <Form.Item
            name="voice_id"
            label={<Tooltip title="留空 = 沿用全局旁白音色。选项取自当前配音供应商的音色目录，也可以直接输入音色 ID">固定音色</Tooltip>}
            rules={[lengthRule('固定音色', PRODUCT_LIMITS.short)]}
          >
            <AutoComplete
              allowClear
              options={voiceOptions}
              placeholder={voices.length ? '留空 = 沿用全局旁白' : '未取到音色目录，可直接输入音色 ID'}
              filterOption={(input, o) => String((o as { search?: string })?.search ?? '').toLowerCase().includes(input.toLowerCase())}
            />
          </Form.Item>
          <Form.Item
            name="voice_style"
            label={<Tooltip title="自定义语气，仅部分配音供应商生效">音色风格</Tooltip>}
            rules={[lengthRule('音色风格', PRODUCT_LIMITS.short)]}
          >
            <Input />
          </Form.Item>
        </div>
      </Form>
      <div className="pd-form-foot">
        <Button type="primary" loading={saving} disabled={!dirty} onClick={() => void save()}>
          保存商品信息
        </Button>
        <Button disabled={!dirty || saving} onClick={() => reload(product)}>
          还原
        </Button>
        {dirty ? <span className="pd-warn">有未保存的修改</span> : null}
      </div>
    </div>
  );
}
