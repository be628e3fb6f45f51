// The per-file failures of a batch import (own images, own audio).
import { Button, Modal, Tooltip, Typography } from 'antd';
import { failureTitle, type ImportResult } from '../logic';

export function ImportFailureReport({ results, onClose }: { results: ImportResult[] | null; onClose(): void }) {
  const failed = (results ?? []).filter((r) => !r.ok);
  const base = (p: string) => p.split(/[\\/]/).pop() || p;
  return (
    <Modal
      open={!!results}
      title={results ? failureTitle(results) : ''}
      width={560}
      onCancel={onClose}
      footer={null}
      destroyOnHidden
    >
      <Typography.Paragraph>失败的镜头保持不变，修正文件后可重新导入，或在单镜上传。</Typography.Paragraph>
      <div style={{ maxHeight: 320, overflowY: 'auto' }}>
        {failed.map((r, i) => (
          <div key={i} style={{ marginBottom: 6 }}>
            <Tooltip title={r.path}>
              <Typography.Text strong>{base(r.path)}</Typography.Text>
            </Tooltip>
            <div style={{ color: 'var(--danger)', fontSize: 12 }}>{r.error || '未知错误'}</div>
          </div>
        ))}
      </div>
      <div style={{ textAlign: 'right', marginTop: 12 }}>
        <Button type="primary" onClick={onClose}>
          知道了
        </Button>
      </div>
    </Modal>
  );
}
