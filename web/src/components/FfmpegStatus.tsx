import { Button } from 'antd';
import { CheckCircleOutlined, DownloadOutlined, WarningOutlined } from '@ant-design/icons';
import { useFfmpegStatus } from '../hooks/useFfmpegStatus';

/**
 * Whether ffmpeg is there for a film or cover, and, when it is not, the
 * install that the build would otherwise start by itself, with its
 * progress. Shown in the dialogs that run ffmpeg.
 */
export function FfmpegStatus() {
  const { status, installing, progress, error, install } = useFfmpegStatus();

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
