import { useMemo, useReducer, useRef } from 'react';
import { Alert, Button, Input, Modal, Segmented } from 'antd';
import { importButtonLabel, sameNameDrafts } from '../../logic';
import { useProductStore } from '../../store';
import { importCsv, pickCsvFile, previewCsv } from '../actions';
import { CSV_START, csvReducer, type CsvMode } from '../logic';
import { ImportPreview } from './ImportPreview';

interface Props {
  onClose(): void;
  /** The import went through; the first new product's id. */
  onImported(firstId: number | null): void;
}

const INTRO =
  '首行为表头。可识别的列：商品名称、品牌、品类、风险等级、价格、品牌语气、链接、授权备注、参数、禁用词、话题、卖点、依据、卖点类型。 一行一个商品（卖点格内用 ；分隔多条），或一行一个卖点（商品信息写在首行，后续行商品名留空或重复同名即并入）。 文件编码（UTF-8 / GBK 等）自动识别。';

/** "导入商品（CSV）": a table file or pasted text, its preview with the refused lines, then the import. */
export function ImportDialog({ onClose, onImported }: Props) {
  const [s, dispatch] = useReducer(csvReducer, CSV_START);
  const seq = useRef(0);
  const library = useProductStore((st) => st.products);
  // Drafts named like a product already in the library: the import adds them beside it.
  const sameName = useMemo(() => new Set(sameNameDrafts(s.preview?.products ?? [], library)), [s.preview, library]);

  // A changed source makes an answer still on its way stale.
  const change = (e: Parameters<typeof dispatch>[0]) => {
    if (e.type === 'mode' || s.preview !== null || s.previewing) seq.current++;
    dispatch(e);
  };

  const pickFile = async () => {
    const path = await pickCsvFile(dispatch);
    if (path) await previewCsv(seq, { file_path: path }, dispatch);
  };

  const doImport = async () => {
    if (!s.preview || s.preview.products.length === 0 || s.importing) return;
    const first = await importCsv(s.preview.products, sameName.size, dispatch);
    if (first !== undefined) onImported(first);
  };

  const found = (s.preview?.products.length ?? 0) > 0;
  const fileName = s.filePath ? s.filePath.split(/[\\/]/).pop() : '';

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
        <Button key="ok" type="primary" loading={s.importing} disabled={!found} onClick={() => void doImport()}>
          {importButtonLabel(s.preview?.products)}
        </Button>,
      ]}
    >
      <div className="pd-import" data-testid="product-import">
        <div className="pd-muted">{INTRO}</div>
        <Segmented<CsvMode>
          value={s.mode}
          options={[
            { value: 'file', label: '选择文件' },
            { value: 'text', label: '粘贴文本' },
          ]}
          onChange={(mode) => change({ type: 'mode', mode })}
        />
        {s.mode === 'file' ? (
          <div className="pd-row">
            <Button loading={s.previewing} onClick={() => void pickFile()}>
              {s.filePath ? '重新选择文件' : '选择 CSV / TSV / TXT 文件'}
            </Button>
            {fileName ? <span className="pd-muted">{fileName}</span> : null}
          </div>
        ) : (
          <>
            <Input.TextArea
              rows={6}
              value={s.text}
              placeholder={'商品名称,品牌,品类,卖点\n控油洗面奶,某品牌,护肤,温和清洁；轻盈质地'}
              onChange={(e) => change({ type: 'text', text: e.target.value })}
            />
            <div>
              <Button loading={s.previewing} disabled={s.text.trim() === ''} onClick={() => void previewCsv(seq, { text: s.text }, dispatch)}>
                解析预览
              </Button>
            </div>
          </>
        )}
        {s.notice ? <Alert type="info" showIcon message={s.notice} /> : null}
        {s.preview ? <ImportPreview preview={s.preview} sameName={sameName} /> : null}
        {s.error ? <Alert type="error" showIcon message={s.error} /> : null}
      </div>
    </Modal>
  );
}
