import { useEffect, useState } from 'react';
import { App, Button, Modal, Progress, Spin } from 'antd';
import { SyncOutlined } from '@ant-design/icons';
import { errorText } from '../../../api/errors';
import { getAppVersion, platform } from '../../../api/platform';
import { bytesText } from '../logic';
import { checkUpdate, downloadAndInstall, restartApp, type FoundUpdate } from '../../../api/updater';
import pkg from '../../../../package.json';

const OFL_URL = 'https://openfontlicense.org';

type Phase = 'offer' | 'downloading' | 'done';

function UpdateDialog({ update, onClose }: { update: FoundUpdate; onClose: () => void }) {
  const { modal } = App.useApp();
  const [phase, setPhase] = useState<Phase>('offer');
  const [progress, setProgress] = useState({ downloaded: 0, total: 0 });

  const install = async () => {
    setPhase('downloading');
    setProgress({ downloaded: 0, total: 0 });
    try {
      await downloadAndInstall((downloaded, total) => setProgress({ downloaded, total }));
      setPhase('done');
    } catch (e) {
      setPhase('offer');
      modal.error({ title: '更新失败', content: errorText(e) });
    }
  };

  const restart = () =>
    restartApp().catch((e) => {
      modal.error({ title: '更新失败', content: errorText(e) });
    });

  const percent = progress.total > 0 ? Math.round((progress.downloaded / progress.total) * 100) : 0;
  const downloading = phase === 'downloading';

  return (
    <Modal
      open
      title="软件更新"
      closable={!downloading}
      mask={{ closable: false }}
      keyboard={!downloading}
      onCancel={() => !downloading && onClose()}
      footer={
        phase === 'offer'
          ? [
              <Button key="later" onClick={onClose}>
                稍后
              </Button>,
              <Button key="install" type="primary" onClick={install}>
                安装更新
              </Button>,
            ]
          : phase === 'done'
            ? [
                <Button key="restart" type="primary" onClick={restart}>
                  重启应用
                </Button>,
              ]
            : null
      }
    >
      {phase === 'offer' && (
        <>
          <p>
            新版本：<b>{update.version}</b>
          </p>
          {update.body && (
            <>
              <p>更新日志：</p>
              <div className="update-notes">{update.body}</div>
            </>
          )}
        </>
      )}
      {downloading && (
        <div className="update-progress">
          <Spin size="small" /> 正在下载更新...
          <Progress percent={percent} />
          {progress.total > 0 && (
            <div className="note">
              {bytesText(progress.downloaded)} / {bytesText(progress.total)}
            </div>
          )}
        </div>
      )}
      {phase === 'done' && <p>下载完成，重启应用以完成更新</p>}
    </Modal>
  );
}

/** The program's name, version, manual update check and the font notice. */
export function AboutSection() {
  const { message } = App.useApp();
  // The version this front end was built with until the program tells its own.
  const [version, setVersion] = useState<string>(pkg.version);
  const [checking, setChecking] = useState(false);
  const [update, setUpdate] = useState<FoundUpdate | null>(null);
  // Each found update gets a fresh dialog.
  const [dialogKey, setDialogKey] = useState(0);

  useEffect(() => {
    let gone = false;
    getAppVersion().then((v) => !gone && v && setVersion(v));
    return () => {
      gone = true;
    };
  }, []);

  const check = async () => {
    setChecking(true);
    try {
      const found = await checkUpdate();
      if (!found) message.success('当前已是最新版本');
      else {
        setUpdate(found);
        setDialogKey((k) => k + 1);
      }
    } catch (e) {
      message.warning(`检查更新失败: ${errorText(e)}`);
    } finally {
      setChecking(false);
    }
  };

  return (
    <div className="about">
      <div className="about-head">
        <img src="/icon.svg" alt="Scrivane" className="about-logo" />
        <div>
          <div className="about-name">
            Scrivane <span className="about-sub">墨川书坊</span>
          </div>
          <div className="about-version" data-testid="app-version">
            当前版本 {version}
          </div>
        </div>
        {/* Only the desktop program has an updater. */}
        {platform.hasWindow() && (
          <Button icon={<SyncOutlined spin={checking} />} disabled={checking} onClick={check}>
            检查更新
          </Button>
        )}
      </div>
      <p>
        面向网文作者的本地 AI 创作工作台 —— 书架管理、章节写作、Story Bible 设定集、 AI 续写与拆书，数据全部留在本机。
      </p>
      <p className="note about-font">
        字幕字体：Noto Sans CJK SC Bold（GB2312 子集），© Adobe，依{' '}
        <button type="button" className="link-button" onClick={() => platform.openUrl(OFL_URL)}>
          SIL Open Font License 1.1
        </button>{' '}
        随软件分发；首次烧录字幕或导出封面时，字体连同许可证全文 OFL.txt 一起写入应用数据目录的 fonts 文件夹。
      </p>
      {update && <UpdateDialog key={dialogKey} update={update} onClose={() => setUpdate(null)} />}
    </div>
  );
}
