// "导入视频": own clips made elsewhere, in order onto the chapter's shots.
import { useState } from 'react';
import { Button } from 'antd';
import { VideoCameraAddOutlined } from '@ant-design/icons';
import { mediaApi } from '../../../../api/commands';
import { reportFailure } from '../../../../api/errors';
import { platform } from '../../../../api/platform';
import { features } from '../../../../lib/features';
import { feedback } from '../../../../lib/feedback';
import { VIDEO_FILTER } from './ShotVideoPanel';

export function ChapterVideoImport(props: { chapterId: number; shotCount: number; disabled?: boolean; variant: 'list' | 'studio'; onImported(): void }) {
  const [busy, setBusy] = useState(false);
  if (!features.shotVideo || !platform.hasFileDialogs()) return null;
  const run = async () => {
    if (props.shotCount === 0) {
      feedback().message.warning('本章还没有分镜，无法导入视频');
      return;
    }
    await reportFailure(
      feedback().message,
      async () => {
        const picked = await platform.openDialog({ filters: VIDEO_FILTER, multiple: true });
        const paths = Array.isArray(picked) ? picked : picked ? [picked] : [];
        if (paths.length === 0) return;
        setBusy(true);
        const n = await mediaApi.importChapterVideos(props.chapterId, paths);
        feedback().message.success(props.variant === 'studio' ? `已导入 ${n} 个视频（按顺序对应分镜）` : `已导入 ${n} 个视频（按顺序对应分镜），可预览 / 纳入成片`);
        props.onImported();
      },
      () => setBusy(false),
    );
  };
  return (
    <Button
      size="small"
      icon={<VideoCameraAddOutlined />}
      title="在即梦/可灵等平台做好视频（含视频生视频）后，多选导入，按顺序对应分镜，零额外费用"
      disabled={props.shotCount === 0 || busy || props.disabled}
      onClick={() => void run()}
    >
      {busy ? '导入中…' : '导入视频'}
    </Button>
  );
}
