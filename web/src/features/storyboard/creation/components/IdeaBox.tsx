// The middle of an empty free-form chapter's storyboard: one line of idea or
// a whole script, a target length, and the AI split.
import '../creation.css';
import { useEffect, useState, type ReactNode } from 'react';
import { Button, Input, Space, Typography } from 'antd';
import { LoadingOutlined } from '@ant-design/icons';
import { useChapterStore } from '../../../../store/chapter';
import { readStoredDuration, useBackgroundStoryboardStore } from '../../../../store/storyboardSplit';
import { generateFromIdea } from '../actions';
import { ideaShotHint } from '../logic';
import { useSplitProvider } from './useSplitProvider';
import { DurationSelect } from './DurationSelect';
import { SplitStop } from './SplitStatus';

export interface IdeaBoxProps {
  workId: number;
  chapterId: number;
  /** The provider to split with; by default the storyboard selector's choice. */
  providerId?: number | null;
  /** Opens the import dialog. */
  onImport(): void;
  /** The host's words after the import link. */
  hint?: ReactNode;
}

const PLACEHOLDER = '例：30 秒咖啡店开业宣传，温暖治愈风，结尾出店名「拾光咖啡」\n也可以直接粘贴一段口播文案或完整脚本，按原文顺序拆镜';

export function IdeaBox({ workId, chapterId, providerId, onImport, hint }: IdeaBoxProps) {
  const initialText = useChapterStore((s) => (s.currentChapter?.id === chapterId ? (s.currentChapter.content ?? '') : ''));
  const [text, setText] = useState(initialText);
  const [secs, setSecs] = useState(0);
  const { chosen } = useSplitProvider();
  const generatingId = useBackgroundStoryboardStore((s) => s.generatingChapterId);
  const runningSecs = useBackgroundStoryboardStore((s) => s.generatingDurationSecs);
  const mine = generatingId === chapterId;
  const other = generatingId !== null && !mine;

  useEffect(() => {
    let gone = false;
    readStoredDuration(chapterId).then((v) => {
      if (!gone) setSecs(v);
    });
    return () => {
      gone = true;
    };
  }, [chapterId]);

  const shown = mine ? runningSecs : secs;
  const generate = () => {
    if (generatingId !== null) return;
    void generateFromIdea({ workId, chapterId, providerId: providerId === undefined ? chosen : providerId, text, durationSecs: secs });
  };

  return (
    <div className="sb-idea-box">
      <Typography.Title level={4} style={{ marginTop: 0 }}>
        想做什么？说一句也行，贴整段脚本也行
      </Typography.Title>
      <Input.TextArea
        value={text}
        maxLength={8000}
        autoSize={{ minRows: 4, maxRows: 12 }}
        disabled={mine}
        placeholder={PLACEHOLDER}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            generate();
          }
        }}
        aria-label="想做什么"
      />
      <Space wrap style={{ marginTop: 12, width: '100%', justifyContent: 'space-between' }}>
        <Space wrap>
          <DurationSelect value={shown} disabled={mine} onChange={setSecs} />
          <Typography.Text type="secondary">{`${ideaShotHint(shown)}；Ctrl + Enter 生成`}</Typography.Text>
        </Space>
        <Space>
          <Button type="primary" disabled={generatingId !== null} onClick={generate} icon={mine ? <LoadingOutlined /> : undefined}>
            {mine ? 'AI 正在拆分镜…' : 'AI 生成分镜'}
          </Button>
          <SplitStop chapterId={chapterId} />
        </Space>
      </Space>
      {mine ? (
        <Typography.Paragraph type="secondary" style={{ marginTop: 8, marginBottom: 0 }}>
          后台生成中，切到别处也不会中断；完成后分镜会自动出现在这里。
        </Typography.Paragraph>
      ) : other ? (
        <Typography.Paragraph type="secondary" style={{ marginTop: 8, marginBottom: 0 }}>
          另一个分镜集正在拆分镜，完成后再生成这一个。
        </Typography.Paragraph>
      ) : null}
      <div className="sb-idea-foot">
        <Typography.Text type="secondary">已有分镜表？</Typography.Text>
        <Button type="link" size="small" disabled={mine} onClick={onImport} style={{ padding: '0 2px' }}>
          导入分镜
        </Button>
        <Typography.Text type="secondary">（分镜表 / JSON / 提示词清单），或</Typography.Text>
        {hint}
      </div>
    </div>
  );
}
