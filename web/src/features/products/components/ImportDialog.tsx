import { useMemo, useRef, useState } from 'react';
import { Alert, App, Button, Input, Modal, Segmented, Table, Tag, Tooltip } from 'antd';
import { productApi } from '../../../api/commands';
import { errorText } from '../../../api/errors';
import { platform } from '../../../api/platform';
import type { ProductDraft, ProductCsvRequest } from '../../../api/records';
import type { ProductCsvPreview } from '../../../api/types';
import { importButtonLabel, importDoneText, importSummary, importWarningLine, sameNameDrafts, sameNameNotice } from '../logic';
import { useProductStore } from '../store';

interface Props {
  onClose(): void;
  /** The import went through; the first new product's id. */
  onImported(firstId: number | null): void;
}

const INTRO =
  '首行为表头。可识别的列：商品名称、品牌、品类、风险等级、价格、品牌语气、链接、授权备注、参数、禁用词、话题、卖点、依据、卖点类型。 一行一个商品（卖点格内用 ；分隔多条），或一行一个卖点（商品信息写在首行，后续行商品名留空或重复同名即并入）。 文件编码（UTF-8 / GBK 等）自动识别。';

type Mode = 'file' | 'text';

/** "导入商品（CSV）": a table file or pasted text, its preview with the refused lines, then the import. */
export function ImportDialog({ onClose, onImported }: Props) {
  const { message } = App.useApp();
  const [mode, setMode] = useState<Mode>('file');
  const [filePath, setFilePath] = useState<string | null>(null);
  const [text, setText] = useState('');
  const [preview, setPreview] = useState<ProductCsvPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [previewing, setPreviewing] = useState(false);
  const [importing, setImporting] = useState(false);
  const seq = useRef(0);
  const library = useProductStore((s) => s.products);
  // Drafts named like a product already in the library: the import adds them beside it.
  const sameName = useMemo(() => new Set(sameNameDrafts(preview?.products ?? [], library)), [preview, library]);

  const forget = () => {
    seq.current++;
    setPreview(null);
    setError(null);
    setNotice(null);
    setPreviewing(false);
  };

  const runPreview = async (request: ProductCsvRequest) => {
    const mine = ++seq.current;
    setPreviewing(true);
    setError(null);
    setNotice(null);
    setPreview(null);
    // The same-name marks compare with the library as it is now.
    void useProductStore.getState().refreshList();
    try {
      const p = await productApi.previewProductsCsv(request);
      if (mine === seq.current) setPreview(p);
    } catch (e) {
      if (mine === seq.current) setError(errorText(e));
    } finally {
      if (mine === seq.current) setPreviewing(false);
    }
  };

  const pickFile = async () => {
    let picked: string | string[] | null;
    try {
      picked = await platform.openDialog({ filters: [{ name: '商品表格（CSV / TSV / TXT）', extensions: ['csv', 'tsv', 'txt'] }], multiple: false });
    } catch (e) {
      setError(`打开文件选择框失败：${errorText(e)}`);
      return;
    }
    const path = Array.isArray(picked) ? (picked[0] ?? null) : picked;
    if (!path) return;
    setFilePath(path);
    await runPreview({ file_path: path });
  };

  const doImport = async () => {
    if (!preview || preview.products.length === 0 || importing) return;
    setImporting(true);
    setError(null);
    try {
      const r = await productApi.importProducts(preview.products);
      message.success(importDoneText(r, sameName.size));
      onImported(r.product_ids[0] ?? null);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setImporting(false);
    }
  };

  const found = (preview?.products.length ?? 0) > 0;
  const fileName = filePath ? filePath.split(/[\\/]/).pop() : '';

  return (
    <Modal
      open
      title="导入商品（CSV）"
      width={760}
      maskClosable={false}
      onCancel={onClose}
      footer={[
        <Button key="cancel" onClick={onClose}>
          取消
        </Button>,
        <Button key="ok" type="primary" loading={importing} disabled={!found} onClick={() => void doImport()}>
          {importButtonLabel(preview?.products)}
        </Button>,
      ]}
    >
      <div className="pd-import" data-testid="product-import">
        <div className="pd-muted">{INTRO}</div>
        <Segmented<Mode>
          value={mode}
          options={[
            { value: 'file', label: '选择文件' },
            { value: 'text', label: '粘贴文本' },
          ]}
          onChange={(m) => {
            forget();
            setMode(m);
          }}
        />
        {mode === 'file' ? (
          <div className="pd-row">
            <Button loading={previewing} onClick={() => void pickFile()}>
              {filePath ? '重新选择文件' : '选择 CSV / TSV / TXT 文件'}
            </Button>
            {fileName ? <span className="pd-muted">{fileName}</span> : null}
          </div>
        ) : (
          <>
            <Input.TextArea
              rows={6}
              value={text}
              placeholder={'商品名称,品牌,品类,卖点\n控油洗面奶,某品牌,护肤,温和清洁；轻盈质地'}
              onChange={(e) => {
                const had = preview !== null || previewing;
                setText(e.target.value);
                if (had) {
                  forget();
                  setNotice('文本已修改，之前的预览已作废，请重新点击「解析预览」');
                }
              }}
            />
            <div>
              <Button loading={previewing} disabled={text.trim() === ''} onClick={() => void runPreview({ text })}>
                解析预览
              </Button>
            </div>
          </>
        )}
        {notice ? <Alert type="info" showIcon message={notice} /> : null}
        {preview ? (
          <div className="pd-preview" data-testid="import-preview">
            <Alert type={found ? 'success' : 'warning'} showIcon message={importSummary(preview)} />
            {preview.warnings.length ? (
              <ul className="pd-warnings" data-testid="import-warnings">
                {preview.warnings.map((w, i) => (
                  <li key={i}>{importWarningLine(w)}</li>
                ))}
              </ul>
            ) : null}
            {sameName.size ? (
              <Alert
                type="warning"
                showIcon
                data-testid="import-same-name"
                message={sameNameNotice(preview.products.filter((_, i) => sameName.has(i)).map((p) => p.name ?? ''))}
              />
            ) : null}
            <Table<ProductDraft & { key: number }>
              size="small"
              dataSource={preview.products.map((p, key) => ({ ...p, key }))}
              pagination={preview.products.length > 8 ? { pageSize: 8 } : false}
              columns={[
                {
                  title: '商品',
                  render: (_, p) => (
                    <>
                      {p.name}
                      {sameName.has(p.key) ? (
                        <Tooltip title="商品库里已有同名商品；导入会另建一个新商品，不合并也不覆盖已有商品">
                          <Tag color="warning" style={{ marginLeft: 6 }}>
                            同名已存在
                          </Tag>
                        </Tooltip>
                      ) : null}
                    </>
                  ),
                },
                { title: '品牌', dataIndex: 'brand' },
                { title: '品类', dataIndex: 'category' },
                { title: '风险', render: (_, p) => (p.risk_level === 'strict' ? '严格' : '普通') },
                { title: '卖点数', render: (_, p) => p.points?.length ?? 0 },
              ]}
            />
          </div>
        ) : null}
        {error ? <Alert type="error" showIcon message={error} /> : null}
      </div>
    </Modal>
  );
}
