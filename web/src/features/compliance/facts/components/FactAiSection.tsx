import { Alert, Button, Tooltip } from 'antd';
import { UsageNotes } from '../../../../components/UsageNotes';
import type { FindingPlace } from '../../actions';
import { aiHintKey, usageLine } from '../../logic';
import { DroppedList } from '../../components/DroppedList';
import type { FactEvent, FactState } from '../logic';
import { FactHintCard, type ChapterPrefix } from './FactCards';

interface Props {
  s: FactState;
  bound: boolean;
  chatReady: boolean;
  prefix: ChapterPrefix;
  dispatch(e: FactEvent): void;
  onReview(): void;
  onStop(): void;
  onLocate(key: string, place: FindingPlace): void;
}

/** "AI 复核" with its 停止, its hints and what it cost. */
export function FactAiSection({ s, bound, chatReady, prefix, dispatch, onReview, onStop, onLocate }: Props) {
  if (!bound) return <div className="cp-note">作品未绑定商品，没有可比对的商品资料，不提供 AI 复核。</div>;
  const { ai, usage } = s;
  return (
    <div className="cp-empty fc-ai">
      <div className="cp-import-row">
        <Tooltip title={chatReady ? '把范围内的文字与商品资料发给 AI，补充规则抓不到的说法（点了才调用）' : '需配置对话供应商'}>
          <Button size="small" loading={s.aiRunning} disabled={!chatReady} onClick={onReview}>
            AI 复核
          </Button>
        </Tooltip>
        {s.aiRunning ? (
          <Button size="small" danger onClick={onStop}>
            停止
          </Button>
        ) : null}
        <span className="cp-muted">{chatReady ? '结果只作补充提示，不改变上面的规则结论' : '需配置对话供应商'}</span>
      </div>
      {s.aiError !== null ? <Alert type="warning" showIcon title={s.aiError} /> : null}
      {ai ? (
        <>
          <div className="cp-group">
            AI 补充提示{ai.status === 'done' ? `（${ai.hints.length} 条）` : ''}
          </div>
          {ai.note ? <div className="cp-note">{ai.note}</div> : null}
          {ai.hints.map((h, index) => {
            const key = aiHintKey(h, index);
            return <FactHintCard key={key} hint={h} focused={s.focused === key} prefix={prefix} onLocate={() => onLocate(key, { ...h, matched: h.quote })} />;
          })}
          <DroppedList
            label={`已剔除 ${ai.dropped.length} 条（引文对不上原文等），查看原因`}
            items={ai.dropped.map((d) => ({ text: d.quote, reason: d.reason }))}
            open={s.droppedOpen}
            onToggle={() => dispatch({ type: 'toggle-dropped' })}
          />
        </>
      ) : null}
      {usage ? (
        <div className="cp-note">
          {usageLine('delta' in usage ? usage.delta : null, s.aiFailed)} <UsageNotes />
        </div>
      ) : null}
    </div>
  );
}
