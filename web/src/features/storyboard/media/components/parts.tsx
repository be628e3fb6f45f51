// Small pieces both media panels use: the clip preview that may be a still
// picture, the task record popover and the manual-generation help.
import { useEffect, useState } from 'react';
import { Button, Popover, Space, Typography } from 'antd';
import { QuestionCircleOutlined } from '@ant-design/icons';
import { platform } from '../../../../api/platform';
import { StatusTag } from '../../shared/StatusTag';
import { isImageFile, type MediaTask } from '../logic';

export { StatusTag };

// The outside image-to-video site of the manual route; the build may name another.
const VIDEO_SITE: string = (import.meta.env.VITE_IMAGE_TO_VIDEO_SITE as string | undefined) || 'https://jimeng.jianying.com/ai-tool/home';

/** A clip: a video player, or a picture for a still result that turns into the player if it fails to load. */
export function MediaPreview({ src, path, width, height, testId }: { src: string; path: string | null; width: number | string; height: number | string; testId?: string }) {
  const [broken, setBroken] = useState(false);
  useEffect(() => setBroken(false), [src]);
  const style = { width, height, objectFit: 'cover' as const, background: '#000', borderRadius: 6, display: 'block' };
  if (isImageFile(path) && !broken) return <img src={src} alt="" style={style} data-testid={testId} onError={() => setBroken(true)} />;
  return <video src={src} controls preload="metadata" style={style} data-testid={testId} />;
}


export function TaskList({ tasks }: { tasks: readonly MediaTask[] }) {
  return (
    <div style={{ maxWidth: 280, maxHeight: 260, overflowY: 'auto' }}>
      {tasks.map((t) => (
        <div key={t.id} style={{ marginBottom: 6 }}>
          <Space size={6}>
            <StatusTag status={t.status} />
            <Typography.Text type="secondary" style={{ fontSize: 12 }}>
              {t.updated_at}
            </Typography.Text>
          </Space>
          {t.status === 'failed' && t.error ? <div style={{ color: 'var(--danger)', fontSize: 12, wordBreak: 'break-all' }}>{t.error}</div> : null}
        </div>
      ))}
    </div>
  );
}

/** "记录" with the count when there is more than one task. */
export function TaskRecordLink({ tasks, title }: { tasks: readonly MediaTask[]; title: string }) {
  if (tasks.length === 0) return null;
  return (
    <Popover title={title} content={<TaskList tasks={tasks} />} trigger="click">
      <Button type="link" size="small" style={{ padding: 0 }}>
        {tasks.length > 1 ? `记录 (${tasks.length})` : '记录'}
      </Button>
    </Popover>
  );
}

/** The steps of making a clip by hand on an outside site; `copyLabel` and `importLabel` name this panel's buttons. */
export function ManualVideoHelp({ copyLabel, importLabel, copyGap = ' ', trigger }: { copyLabel: string; importLabel: string; copyGap?: string; trigger?: React.ReactNode }) {
  const content = (
    <div style={{ maxWidth: 320, fontSize: 12, lineHeight: 1.8 }}>
      <div>{`1. 点「${copyLabel}」复制本镜运镜${copyGap}/${copyGap}画面描述`}</div>
      <div>2. 打开即梦 / 可灵 / 海螺等平台，选「图生视频」模式</div>
      <div>3. 上传本镜「最新出图」作为首帧 / 参考图</div>
      <div>4. 粘贴提示词，建议 5-10 秒、竖屏 9:16，开始生成</div>
      <div>{importLabel === '导入' ? '5. 下载视频后点「导入」回传到这里，可预览 / 纳入成片' : `5. 下载视频后点「${importLabel}」回传，可预览 / 纳入成片`}</div>
      <Button type="link" size="small" style={{ padding: 0 }} onClick={() => platform.openUrl(VIDEO_SITE)}>
        打开即梦 →
      </Button>
    </div>
  );
  return (
    <Popover title="手动生成视频（无需 API Key）" content={content} trigger="click">
      {trigger ?? <Button type="text" size="small" aria-label="手动生成视频教程" icon={<QuestionCircleOutlined />} />}
    </Popover>
  );
}
