// The first step of "导入分镜": pasted text or a file, the reading options
// under it and the parse error with its other formats.
import type { ReactNode } from 'react';
import { Alert, Button, Checkbox, Input, Radio, Select, Space, Tabs, Tooltip, Typography } from 'antd';
import { platform } from '../../../../../api/platform';
import { FILE_EXTENSIONS, FORMAT_CHOICES, baseName, formatLabel, retryFormats, type ImportFormat, type PromptsSplit, type SourceTab } from '../../logic';

export interface ImportOptionsProps {
  format: ImportFormat;
  split: PromptsSplit;
  hasHeader: boolean;
  showSplit: boolean;
  showHeader: boolean;
  onFormat(f: ImportFormat): void;
  onSplit(s: PromptsSplit): void;
  onHeader(h: boolean): void;
}

export function ImportOptions(props: ImportOptionsProps) {
  return (
    <Space wrap className="sb-import-options">
      <span>格式</span>
      <Select style={{ width: 130 }} value={props.format} onChange={props.onFormat} options={FORMAT_CHOICES.map((c) => ({ value: c.value, label: c.label }))} aria-label="格式" />
      {props.showSplit ? (
        <Radio.Group value={props.split} onChange={(e) => props.onSplit(e.target.value)}>
          <Radio value="line">按行</Radio>
          <Radio value="paragraph">按段（空行分隔）</Radio>
        </Radio.Group>
      ) : null}
      {props.showHeader ? (
        <Checkbox checked={props.hasHeader} onChange={(e) => props.onHeader(e.target.checked)}>
          表格首行是表头
        </Checkbox>
      ) : null}
      <Typography.Text type="secondary">{FORMAT_CHOICES.find((c) => c.value === props.format)?.hint}</Typography.Text>
    </Space>
  );
}

export function ImportParseError(props: { error: string; format: ImportFormat; onReread(f: ImportFormat): void }) {
  return (
    <Alert
      type="error"
      showIcon
      style={{ marginTop: 12 }}
      message="解析失败"
      description={
        <div>
          <div style={{ whiteSpace: 'pre-wrap' }}>{props.error}</div>
          <div style={{ marginTop: 8 }}>如果是体积 / 行数 / 列数超限，请删减内容后再导入；如果是格式判断错了，可以直接改选：</div>
          <Space wrap style={{ marginTop: 8 }}>
            {retryFormats(props.format).map((f) => (
              <Button key={f} size="small" onClick={() => props.onReread(f)}>
                {`改选「${formatLabel(f)}」`}
              </Button>
            ))}
          </Space>
        </div>
      }
    />
  );
}

export interface ImportSourceProps {
  tab: SourceTab;
  onTab(tab: SourceTab): void;
  text: string;
  /** The paste's size line, and whether it is over the limit. */
  stats: { line: string; tooLarge: boolean };
  onText(text: string): void;
  /** Ctrl+Enter in the paste. */
  onSubmit(): void;
  filePath: string | null;
  onChooseFile(): void;
  options: ReactNode;
  errorAlert: ReactNode;
}

export function ImportSource(props: ImportSourceProps) {
  return (
    <>
      <Tabs
        activeKey={props.tab}
        onChange={(k) => props.onTab(k as SourceTab)}
        items={[
          {
            key: 'paste',
            label: '粘贴文本',
            children: (
              <div>
                <Input.TextArea
                  rows={12}
                  spellCheck={false}
                  style={{ resize: 'vertical' }}
                  value={props.text}
                  placeholder={'粘贴要导入的内容：JSON / 从 Excel 复制的表格 / Markdown 表格 / 分块文本 / 每行一条提示词\n（Ctrl+Enter 解析预览）'}
                  aria-label="粘贴要导入的内容"
                  onChange={(e) => props.onText(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
                      e.preventDefault();
                      props.onSubmit();
                    }
                  }}
                />
                <Typography.Text type={props.stats.tooLarge ? 'danger' : 'secondary'} style={{ display: 'block', marginTop: 4 }}>
                  {props.stats.line}
                </Typography.Text>
              </div>
            ),
          },
          ...(platform.hasFileDialogs()
            ? [
                {
                  key: 'file',
                  label: '选择文件',
                  children: (
                    <div>
                      <Space>
                        <Button onClick={props.onChooseFile}>选择文件…</Button>
                        {props.filePath ? (
                          <Tooltip title={props.filePath}>
                            <span>{baseName(props.filePath)}</span>
                          </Tooltip>
                        ) : (
                          <Typography.Text type="secondary">尚未选择</Typography.Text>
                        )}
                      </Space>
                      <Typography.Paragraph type="secondary" style={{ marginTop: 8 }}>
                        {`支持 ${FILE_EXTENSIONS.join(' / ')}（≤10MB；CSV 自动识别 UTF-8 / GBK 编码）`}
                      </Typography.Paragraph>
                    </div>
                  ),
                },
              ]
            : []),
        ]}
      />
      <div style={{ marginTop: 8 }}>{props.options}</div>
      {props.errorAlert}
    </>
  );
}
