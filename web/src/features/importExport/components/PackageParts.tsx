// The project package's two parts of the page: importing a package as a new
// work and exporting a work as one. Shown only where the back end has them.
import { useState } from 'react';
import { App, Button, Checkbox, Spin } from 'antd';
import { InboxOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { ioApi } from '../../../api/commands';
import { reportFailure } from '../../../api/errors';
import type { Project } from '../../../api/types';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { chooseSavePath, choosePaths, getWork } from '../actions';
import { PACKAGE_FILTER, packageFileName, packageWarningText } from '../logic';

export function PackageImport({ shown, onImported }: { shown: { current: boolean }; onImported: () => void }) {
  const { message } = App.useApp();
  const navigate = useNavigate();
  const [busy, setBusy] = useState(false);

  const choose = async () => {
    if (busy) return;
    const [src] = await choosePaths({ filter: PACKAGE_FILTER });
    if (!src) return;
    setBusy(true);
    await reportFailure(
      message,
      async () => {
        const r = await ioApi.importProjectPackage(src);
        message.success(
          `已导入「${r.title}」：${r.chapters} 章 · 角${r.characters}·世${r.worldbuilding}·时${r.timeline} · 分镜${r.shots} · 媒体${r.media}`,
        );
        if (r.warnings?.length) message.warning(packageWarningText(r.warnings), 8);
        onImported();
        if (!shown.current) return;
        useCurrentWorkStore.getState().setCurrentProject(await getWork(r.project_id));
        navigate('/workspace');
      },
      () => setBusy(false),
    );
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
    const dest = await chooseSavePath(packageFileName(work.title), PACKAGE_FILTER);
    if (!dest) return;
    setBusy(true);
    await reportFailure(
      message,
      async () => {
        await ioApi.exportProjectPackage(work.id, dest, withMedia);
        message.success(withMedia ? '工程包导出完成（含媒体）' : '工程包导出完成（仅数据）');
      },
      () => setBusy(false),
    );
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
