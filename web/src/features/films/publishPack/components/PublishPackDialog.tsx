// "导出发布清单": the chapter's film, the newest cover, the release note and
// the shot list in a new folder inside one the user picks, with what the
// pack found shown below.
import { useRef, useState } from 'react';
import { Alert, Button, Modal, Table, Typography } from 'antd';
import type { PublishPackResult } from '../../../../api/types';
import { useOpenSession } from '../../../../hooks/useOpenSession';
import type { PublishPackDialogProps } from '../../../../slots/storyboard';
import {
  exportButtonText,
  filesText,
  PACK_CONTENTS,
  PACK_DIALOG_TITLE,
  PACK_INTRO,
  PACK_OFFLINE,
  SUMMARY_COLUMNS,
  summaryRows,
  summaryText,
} from '../logic';
import { exportPublishPack } from '../actions';

export function PublishPackDialog(props: PublishPackDialogProps) {
  // A fresh body per opening.
  const session = useOpenSession(props.open);
  return <PublishPackBody key={session} {...props} />;
}

function PublishPackBody({ projectId, chapterId, open, onClose }: PublishPackDialogProps) {
  const [result, setResult] = useState<PublishPackResult | null>(null);
  const [running, setRunning] = useState(false);
  const busy = useRef(false);

  const exportPack = async () => {
    if (busy.current) return;
    busy.current = true;
    setRunning(true);
    const made = await exportPublishPack(projectId, chapterId);
    if (made) setResult(made);
    busy.current = false;
    setRunning(false);
  };

  const footer = [
    <Button key="close" onClick={onClose}>
      关闭
    </Button>,
    <Button key="export" type="primary" loading={running} onClick={() => void exportPack()} data-testid="pack-export">
      {exportButtonText(result !== null)}
    </Button>,
  ];

  return (
    <Modal open={open} title={PACK_DIALOG_TITLE} width={640} maskClosable={false} destroyOnHidden onCancel={onClose} footer={footer}>
      <div data-testid="publish-pack-dialog">
        <Typography.Paragraph style={{ marginBottom: 4 }}>{PACK_INTRO}</Typography.Paragraph>
        <ul style={{ marginTop: 0, paddingLeft: 20 }}>
          {PACK_CONTENTS.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
        <Typography.Paragraph type="secondary">{PACK_OFFLINE}</Typography.Paragraph>
        {result ? <PackResult result={result} /> : null}
      </div>
    </Modal>
  );
}

function PackResult({ result }: { result: PublishPackResult }) {
  const s = result.ai_summary;
  return (
    <div data-testid="pack-result">
      <div style={{ marginBottom: 8 }}>
        <Typography.Text>已导出到：</Typography.Text>
        <Typography.Text copyable={{ text: result.dir }} code style={{ wordBreak: 'break-all' }} data-testid="pack-dir">
          {result.dir}
        </Typography.Text>
      </div>
      <div style={{ marginBottom: 8 }}>
        <Typography.Text>文件：</Typography.Text>
        <Typography.Text data-testid="pack-files">{filesText(result.files)}</Typography.Text>
      </div>
      {result.notices.map((n) => (
        <Alert key={n} type="warning" showIcon message={n} style={{ marginBottom: 8 }} />
      ))}
      {s ? (
        <>
          <Typography.Paragraph style={{ marginBottom: 8 }} data-testid="pack-summary">
            {summaryText(s)}
          </Typography.Paragraph>
          <Table
            size="small"
            pagination={false}
            rowKey="key"
            dataSource={summaryRows(s)}
            columns={[{ title: '类别', dataIndex: 'label' }, ...SUMMARY_COLUMNS.map((c) => ({ title: c.title, dataIndex: c.key, align: 'right' as const }))]}
            style={{ marginBottom: 12 }}
          />
        </>
      ) : null}
      <Alert type="info" showIcon message={result.ai_label_notice} description={result.pack_notice} />
    </div>
  );
}
