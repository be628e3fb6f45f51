// "导入视频": own clips made elsewhere, in order onto the chapter's shots.
import { useState } from 'react';
import { Button } from 'antd';
import { VideoCameraAddOutlined } from '@ant-design/icons';
import { platform } from '../../../../api/platform';
import { features } from '../../../../lib/features';
import { feedback } from '../../../../lib/feedback';
import { importChapterClips } from '../actions';

export function ChapterVideoImport(props: { chapterId: number; shotCount: number; disabled?: boolean; variant: 'list' | 'studio'; onImported(): void }) {
  const [busy, setBusy] = useState(false);
  if (!features.shotVideo || !platform.hasFileDialogs()) return null;
  const run = async () => {
    if (props.shotCount === 0) {
      feedback().message.warning('本章还没有分镜，无法导入视频');
      return;
    }
    if (await importChapterClips(props.chapterId, props.variant === 'studio', setBusy)) props.onImported();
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
