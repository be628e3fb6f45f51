// The toolbar's AI split: the provider selector, "AI 生成分镜" with its
// progress and "停止".
import { useState } from 'react';
import { Button, Select, Tooltip } from 'antd';
import { ThunderboltOutlined } from '@ant-design/icons';
import { useEvent } from '../../../../hooks/useEvent';
import { chapterText } from '../../../../store/chapter';
import { useBackgroundStoryboardStore } from '../../../../store/storyboardSplit';
import { regenerateStoryboard, SplitStop, useSplitProvider } from '../../creation';
import type { Shot } from '../../logic';
import { confirmReplaceShots } from '../../shared';

interface SplitScope {
  studio: boolean;
  projectId: number;
  chapterId: number;
  shots: readonly Shot[];
  loaded: boolean;
  free: boolean;
  /** A chapter job holds the shots (studio). */
  busy: boolean;
}

const BLOCKED_FREE_TIP =
  '还没有脚本：空白分镜集在正中间的输入框说一句想做什么就能生成；也可以去「脚本（可选）」页粘贴脚本，或用「导入分镜」导入你自己的分镜';

export function useSplitTools({ studio, projectId, chapterId, shots, loaded, free, busy }: SplitScope) {
  const { providers, chosen, choose } = useSplitProvider();
  const splitting = useBackgroundStoryboardStore((s) => s.generatingChapterId === chapterId);

  // The studio counts the shots a running split has produced.
  const [made, setMade] = useState(0);
  useEvent<{ chapterId?: number; shots?: number }>('ai://storyboard-progress', (p) => {
    if (p?.chapterId === chapterId && typeof p.shots === 'number') setMade(p.shots);
  });
  const produced = splitting ? made : 0;

  const split = () => {
    if (free) {
      void regenerateStoryboard(projectId, chapterId, chosen, shots.length);
      return;
    }
    const start = () => void useBackgroundStoryboardStore.getState().start({ providerId: chosen, projectId, chapterId });
    if (shots.length === 0) start();
    else void confirmReplaceShots({ chapterId, fallbackCount: shots.length, title: '重新生成分镜', okText: '替换生成', onOk: start });
  };

  // An empty free chapter has nothing to split: its idea box (or an import) comes first, in either layout.
  const blockedFree = free && !(chapterText(chapterId) ?? '').trim();
  const label = splitting ? (studio && produced > 0 ? `拆分镜中 ${produced} 镜…` : '拆分镜中…') : 'AI 生成分镜';
  const button = (
    <Button
      size="small"
      type="primary"
      icon={<ThunderboltOutlined />}
      loading={splitting && !studio}
      disabled={!loaded || splitting || blockedFree || (studio && busy)}
      onClick={split}
      data-testid="sb-split"
    >
      {label}
    </Button>
  );
  const select = (
    <Select
      size="small"
      variant={studio ? 'outlined' : 'borderless'}
      style={studio ? { minWidth: 96, maxWidth: 160 } : { minWidth: 100, maxWidth: 200 }}
      popupMatchSelectWidth={false}
      placeholder="未配置"
      notFoundContent="未配置聊天供应商"
      disabled={studio && splitting}
      value={chosen ?? undefined}
      options={providers.map((p) => ({ value: p.id, label: p.name }))}
      onChange={(v: number) => choose(v)}
      aria-label="分镜 AI"
    />
  );
  const provider = studio ? (
    <Tooltip title="分镜 AI 用的模型/供应商（可按场景切换）">{select}</Tooltip>
  ) : (
    <span className="sb-provider">
      分镜 AI
      <Tooltip title="分镜 AI 用的模型/供应商（可按场景切换，如分镜分析用 Claude）">{select}</Tooltip>
    </span>
  );
  const splitNode = (
    <>
      {blockedFree ? <Tooltip title={BLOCKED_FREE_TIP}>{button}</Tooltip> : button}
      {splitting ? (
        <span style={{ marginLeft: 6 }}>
          <SplitStop chapterId={chapterId} label={studio ? ' 停止' : '停止'} />
        </span>
      ) : null}
    </>
  );
  return { splitting, provider, split: splitNode };
}
