// The project package's two parts of the page: importing a package as a new
// work and exporting a work as one. Shown only where the back end has them.
import { useState } from 'react';
import { App, Button, Checkbox, Spin } from 'antd';
import { InboxOutlined } from '@ant-design/icons';
import { showError } from '../../../api/errors';
import type { Project } from '../../../api/types';
import { exportPackage, importPackage, makeCurrent } from '../actions';
import { useOpenWorkspace, type Shown } from './useOpenWorkspace';

export function PackageImport({ shown, onImported }: { shown: Shown; onImported: () => void }) {
  const openWorkspace = useOpenWorkspace();
  const [busy, setBusy] = useState(false);

  const choose = async () => {
    if (busy) return;
    const id = await importPackage(() => setBusy(true));
    if (id !== null) {
      onImported();
      if (shown.current) await makeCurrent(id).then(openWorkspace, showError);
    }
    setBusy(false);
  };

  return (
    <section className="io-card" aria-label="导入完整工程包">
      <h3>导入完整工程包</h3>
      <div className="io-drop" role="button" tabIndex={0} onClick={choose}>
        {busy ? (
          <Spin tip="导入中…">
            <div style={{ height: 48 }} />
          </Spin>
        ) : (
          <>
            <InboxOutlined className="io-drop-icon" />
            <div>点击选择工程包 .zip 导入</div>
            <div className="io-hint">含全部内容 + 媒体，跨电脑迁移</div>
          </>
        )}
      </div>
    </section>
  );
}

export function PackageExport({ work }: { work: Project | undefined }) {
  const { message } = App.useApp();
  const [withMedia, setWithMedia] = useState(true);
  const [busy, setBusy] = useState(false);

  const run = async () => {
    if (!work) return void message.warning('请选择作品');
    await exportPackage(work, withMedia, () => setBusy(true));
    setBusy(false);
  };

  return (
    <div className="io-package-export">
      <div className="io-hint">完整工程包（章节/摘要/设定/分镜 + 封面/图/视频/配音，可在别的电脑导入）</div>
      <Checkbox checked={withMedia} onChange={(e) => setWithMedia(e.target.checked)}>
        包含媒体文件（图 / 视频 / 配音，包会较大）
      </Checkbox>
      <Button block disabled={!work} loading={busy} onClick={run}>
        导出完整工程包 .zip
      </Button>
    </div>
  );
}
