// The file-level notices of a preview, the first four shown until asked for
// all; blocks that read as one merged shot offer the other formats.
import { useState } from 'react';
import { Alert, Button, Space } from 'antd';
import type { ImportFormat, ImportPreview } from '../../logic';

export function ImportFileNotices(props: { preview: ImportPreview; files: string[]; onReread(format: ImportFormat): void }) {
  const [all, setAll] = useState(false);
  const { files } = props;
  return (
    <Alert
      type="info"
      showIcon
      style={{ marginBottom: 8 }}
      message={`${files.length} 条文件级提示`}
      description={
        <div>
          {(all ? files : files.slice(0, 4)).map((w, i) => (
            <div key={i}>{w}</div>
          ))}
          {files.length > 4 ? (
            <Button type="link" size="small" style={{ padding: 0 }} onClick={() => setAll(!all)}>
              {all ? '收起' : `展开全部 ${files.length} 条`}
            </Button>
          ) : null}
          {props.preview.format === 'blocks' && files.some((w) => w.includes('合并成')) ? (
            <Space style={{ marginTop: 6, display: 'flex' }} wrap>
              <span>这看起来不像分块文本，改按：</span>
              <Button size="small" onClick={() => props.onReread('prompts')}>
                提示词清单
              </Button>
              <Button size="small" onClick={() => props.onReread('table')}>
                表格
              </Button>
            </Space>
          ) : null}
        </div>
      }
    />
  );
}
