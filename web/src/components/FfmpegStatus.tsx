import { useEffect, useState } from 'react';
import { Button } from 'antd';
import { CheckCircleOutlined, DownloadOutlined, WarningOutlined } from '@ant-design/icons';
import { mediaApi } from '../api/commands';
import { errorText } from '../api/errors';
import type { FfmpegProgress, FfmpegStatus as Status } from '../api/types';
import { useEvent } from '../hooks/useEvent';

/**
 * Whether ffmpeg is there for a film or cover, and, when it is not, the
 * install that the build would otherwise start by itself, with its
 * progress. Shown in the dialogs that run ffmpeg.
 */
export function FfmpegStatus() {
  const [status, setStatus] = useState<Status | null>(null);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState('');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let gone = false;
    mediaApi.ffmpegStatus().then(
      (s) => !gone && setStatus(s),
      () => {},
    );
    return () => {
      gone = true;
    };
  }, []);

  useEvent<FfmpegProgress>('ffmpeg://download-progress', (p) => {
    if (installing) setProgress(typeof p?.message === 'string' && p.message.trim() ? p.message : '处理 ffmpeg…');
  });

  const install = async () => {
    setInstalling(true);
    setError(null);
    setProgress('处理 ffmpeg…');
    try {
      await mediaApi.ensureFfmpeg();
      setStatus(await mediaApi.ffmpegStatus());
    } catch (e) {
      setError(errorText(e));
    } finally {
      setInstalling(false);
    }
  };

  if (!status) return null;
  if (status.installed)
    return (
      <div className="ffmpeg-status ready" data-testid="ffmpeg-status">
        <CheckCircleOutlined /> ffmpeg 已就绪（{status.source === 'bundled' ? '应用内' : '系统'}）
      </div>
    );
  return (
    <div className="ffmpeg-status missing" data-testid="ffmpeg-status">
      <div>
        <WarningOutlined /> 未找到 ffmpeg：首次生成时会自动下载（约 80MB，需联网），也可以现在安装。
      </div>
      <div className="ffmpeg-status-action">
        <Button size="small" icon={<DownloadOutlined />} loading={installing} onClick={() => void install()}>
          {installing ? progress : '安装 ffmpeg'}
        </Button>
      </div>
      {error && <div className="ffmpeg-status-error">安装失败：{error}</div>}
    </div>
  );
}
