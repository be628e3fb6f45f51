// The shot's current picture in the list layout, with zoom, copy and save.
import { useEffect, useState } from 'react';
import { Button, Image, Space, Spin, Tooltip, Typography, type ImageProps } from 'antd';
import { CopyOutlined, SaveOutlined } from '@ant-design/icons';
import { platform } from '../../../../api/platform';
import { copyImageToClipboard, exportMediaFile } from '../actions';
import { ExportMediaButton } from './ExportMediaButton';
import { readShotPicture } from '../actions';

/** A zoomed picture's own buttons beside the viewer's: copy, and save where files can be chosen. */
export function pictureViewer(url: string, save: () => void): ImageProps['preview'] {
  return {
    actionsRender: (original) => (
      <Space>
        {original}
        <Tooltip title="复制图片到剪贴板">
          <Button type="text" style={{ color: '#fff' }} icon={<CopyOutlined />} aria-label="复制图片到剪贴板" onClick={() => void copyImageToClipboard(url)} />
        </Tooltip>
        {platform.hasFileDialogs() ? (
          <Tooltip title="保存图片到文件">
            <Button type="text" style={{ color: '#fff' }} icon={<SaveOutlined />} aria-label="保存图片到文件" onClick={save} />
          </Tooltip>
        ) : null}
      </Space>
    ),
  };
}

export function CurrentImagePreview({ shotId, imagePath }: { shotId: number; imagePath: string | null | undefined }) {
  const [state, setState] = useState<{ for: string; url: string | null; failed: boolean } | null>(null);
  const key = `${shotId}:${imagePath ?? ''}`;

  useEffect(() => {
    let gone = false;
    void readShotPicture(shotId).then((url) => !gone && setState({ for: key, url, failed: url === null }));
    return () => {
      gone = true;
    };
  }, [shotId, key]);

  const name = `分镜${shotId}_出图`;
  if (!state || state.for !== key) return <Spin size="small" />;
  if (state.failed || !state.url) return <Typography.Text type="danger">图片读取失败</Typography.Text>;
  const url = state.url;
  return (
    <div className="sb-current-image">
      <Image
        src={url}
        width={90}
        height={160}
        style={{ objectFit: 'cover', borderRadius: 6 }}
        alt="当前图"
        preview={pictureViewer(url, () => void exportMediaFile(imagePath, name))}
      />
      <ExportMediaButton path={imagePath} name={name} />
    </div>
  );
}
