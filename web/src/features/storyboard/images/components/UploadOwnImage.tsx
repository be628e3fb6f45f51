// "上传自有图": one picture from disk as the shot's new current image.
import { useState } from 'react';
import { Button } from 'antd';
import { showError } from '../../../../api/errors';
import { platform } from '../../../../api/platform';
import type { StoryboardShot } from '../../../../api/types';
import { features } from '../../../../lib/features';
import { importShotPicture } from '../actions';

export function UploadOwnImage(props: {
  shotId: number;
  /** After the import: the updated shot. */
  onImported(shot: StoryboardShot): void;
  disabled?: boolean;
  /** Rendered as a link (the studio) or a small button. */
  link?: boolean;
}) {
  const [busy, setBusy] = useState(false);
  if (!features.shotImages || !platform.hasFileDialogs()) return null;
  const run = async () => {
    if (busy) return;
    let path: string | null;
    try {
      path = await platform.openOne({ filters: [{ name: '图片', extensions: ['png', 'jpg', 'jpeg', 'webp'] }], multiple: false });
    } catch (e) {
      showError(e);
      return;
    }
    if (!path) return;
    setBusy(true);
    const shot = await importShotPicture(props.shotId, path);
    setBusy(false);
    if (shot) props.onImported(shot);
  };
  return (
    <Button
      type={props.link ? 'link' : 'default'}
      size="small"
      style={props.link ? { padding: 0 } : undefined}
      disabled={props.disabled || busy}
      title="选一张本机图片作为本镜的新候选图，并设为当前图（png / jpg / webp）"
      onClick={() => void run()}
    >
      {busy ? '导入中…' : '上传自有图'}
    </Button>
  );
}
