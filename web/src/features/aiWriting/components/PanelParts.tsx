// The assistant panel's presentational parts; the panel owns their state.
import type { Ref } from 'react';
import { Alert, Button, Input, Select, Spin, Switch, Tooltip } from 'antd';
import { EditOutlined, LoadingOutlined, MenuUnfoldOutlined, RedoOutlined, SendOutlined } from '@ant-design/icons';
import { dragRegionHandlers } from '../../../components/WindowControls';
import type { ApiProvider } from '../../../api/types';
import { NO_CHAPTER_WARNING, SNIPPET_ACTIONS, heldText, selectionHint, shownProviderId, stripBusyTitle } from '../logic';
import { STOPPED, type WorkspaceSlot } from '../store';

const spinner = <Spin size="small" indicator={<LoadingOutlined spin />} />;

/** The folded panel's strip: opens the panel; shows a run of this chapter or another holding the assistant. */
export function AiStrip(p: { expanded: boolean; running: boolean; held: boolean; holder: string; hasOutput: boolean; onExpand(): void }) {
  const busy = stripBusyTitle(p.running, p.held, p.holder);
  return (
    <div className="ai-strip">
      <Tooltip title="展开 AI 创作助手" placement="left">
        <button type="button" className="ai-strip-button" aria-label="展开 AI 创作助手" aria-expanded={p.expanded} onClick={p.onExpand}>
          <EditOutlined />
          <span>助手</span>
        </button>
      </Tooltip>
      {busy ? (
        <Tooltip title={busy} placement="left">
          <span className="ai-strip-busy" data-testid="ai-strip-busy" role="status" aria-label={busy}>
            {spinner}
          </span>
        </Tooltip>
      ) : p.hasOutput ? (
        <i className="ai-strip-dot" />
      ) : null}
    </div>
  );
}

export function PanelHead({ onFold }: { onFold(): void }) {
  return (
    <header className="ai-head" {...dragRegionHandlers()}>
      <EditOutlined />
      <span>AI 创作助手</span>
      <Tooltip title="收起">
        <Button className="ai-fold" type="text" size="small" aria-label="收起 AI 创作助手" icon={<MenuUnfoldOutlined />} onClick={onFold} />
      </Tooltip>
    </header>
  );
}

export function HeldNote({ holder, onStop }: { holder: string; onStop(): void }) {
  return (
    <Alert
      className="ai-held"
      data-testid="ai-held"
      type="info"
      showIcon
      title={heldText(holder)}
      action={
        <Button size="small" danger onClick={onStop}>
          停止
        </Button>
      }
    />
  );
}

export function ActionRow(p: {
  action: string;
  busy: boolean;
  providers: ApiProvider[];
  chosen: number | null;
  selectedText: string;
  onSnippet(action: string): void;
  onChoose(id: number): void;
}) {
  return (
    <>
      <div className="ai-actions">
        {SNIPPET_ACTIONS.map((a) => (
          <Button key={a} size="small" type={a === p.action ? 'primary' : 'default'} disabled={p.busy} onClick={() => p.onSnippet(a)}>
            {a}
          </Button>
        ))}
        <Tooltip title="本面板 AI 用的模型/供应商（可按场景切换，如写作用 DeepSeek）">
          <Select
            className="ai-provider"
            size="small"
            variant="borderless"
            style={{ width: 96 }}
            placeholder="未配置"
            notFoundContent="未配置聊天供应商"
            value={shownProviderId(p.providers, p.chosen)}
            options={p.providers.map((x) => ({ value: x.id, label: x.name }))}
            onChange={p.onChoose}
          />
        </Tooltip>
      </div>
      <div className="ai-hint">{selectionHint(p.selectedText)}</div>
    </>
  );
}

const REVIEW_TIP = '对照设定集与前文，审校本章（设定冲突/衔接/润色）';
const CONSISTENCY_TIP = '自动冲突检测：只查正文与设定集的硬冲突（人物外貌/能力/世界观/时间线），定位违反了哪条设定';

export function CheckButtons(p: {
  heldBy: string | null;
  noChapter: boolean;
  busy: boolean;
  checksBlocked: boolean;
  withBible: boolean;
  onChapter(): void;
  onReview(): void;
  onConsistency(): void;
}) {
  const tip = (own: string) => (p.heldBy !== null ? heldText(p.heldBy) : p.noChapter ? NO_CHAPTER_WARNING : own);
  return (
    <div className="ai-buttons">
      <Tooltip title={tip('基于本章章纲与设定，一键流式生成整章')}>
        <Button size="small" disabled={p.busy || p.noChapter} onClick={p.onChapter}>
          生成整章
        </Button>
      </Tooltip>
      {p.withBible ? (
        <>
          <Tooltip title={tip(REVIEW_TIP)}>
            <Button size="small" disabled={p.checksBlocked} onClick={p.onReview}>
              AI 审校
            </Button>
          </Tooltip>
          <Tooltip title={tip(CONSISTENCY_TIP)}>
            <Button size="small" disabled={p.checksBlocked} onClick={p.onConsistency}>
              一致性检查
            </Button>
          </Tooltip>
        </>
      ) : null}
    </div>
  );
}

export function ReviseSwitch({ on, busy, onChange }: { on: boolean; busy: boolean; onChange(on: boolean): void }) {
  return (
    <Tooltip title="开启后：整章 / 一键生成全本完成时，自动跑一致性检查，发现与设定集的硬冲突就自动回炉修订一次（最多 1 轮）。更稳但更慢、更费 token（每章约多 1~2 次 AI 调用）。">
      <label className="ai-revise">
        <Switch size="small" checked={on} disabled={busy} onChange={onChange} />
        <span>生成后自动校对回炉{on ? '（开）' : '（关）'}</span>
      </label>
    </Tooltip>
  );
}

export function BibleChips({ characters, terms, hasWork }: { characters: string[]; terms: string[]; hasWork: boolean }) {
  const any = characters.length + terms.length > 0;
  return (
    <div className="ai-bible">
      <div className="ai-bible-title">
        已带入设定
        {any ? (
          <Tooltip title="续写/润色时会自动带入这些设定，保持人物与世界观一致">
            <span className="ai-badge">自动</span>
          </Tooltip>
        ) : null}
      </div>
      {any ? (
        <div className="ai-chips">
          {characters.slice(0, 8).map((n, i) => (
            <span key={`c${i}`} className="ai-chip">
              {n}
            </span>
          ))}
          {terms.slice(0, 6).map((n, i) => (
            <span key={`w${i}`} className="ai-chip world">
              {n}
            </span>
          ))}
        </div>
      ) : (
        <div className="ai-muted">
          {hasWork ? '该作品暂无设定，去「设定集」添加角色/世界观，AI 会自动带入' : '建好设定集后，AI 续写会自动带入角色/世界观保持一致'}
        </div>
      )}
    </div>
  );
}

export function OutputArea(p: {
  outRef: Ref<HTMLDivElement>;
  running: boolean;
  slot: WorkspaceSlot;
  output: string;
  notice: { title: string; text: string | null } | null;
  partial: boolean;
  onStop(): void;
}) {
  const { running, slot, output, notice, partial } = p;
  return (
    <div className="ai-output" ref={p.outRef} data-testid="ai-output">
      {running ? (
        <div className="ai-running">
          {spinner} 正在生成 · {slot.mode === 'chapter' ? '整章' : slot.action}
          <Button className="ai-stop" size="small" danger data-testid="ai-stop" onClick={p.onStop}>
            停止
          </Button>
        </div>
      ) : null}
      {notice ? (
        <Alert
          className="ai-failure"
          data-testid="ai-failure"
          type={partial ? 'warning' : slot.error === STOPPED ? 'info' : 'error'}
          showIcon
          title={notice.title}
          description={notice.text ?? undefined}
        />
      ) : null}
      {output || running ? (
        <div className={`ai-text${partial ? ' partial' : ''}`} data-testid="ai-text">
          {output}
          {running ? <span className="ai-caret" /> : null}
        </div>
      ) : notice ? null : (
        <div className="ai-muted ai-empty">选择「续写 / 润色 / 扩写 / 卡文」或「生成整章」，AI 将基于当前章节与设定流式创作</div>
      )}
    </div>
  );
}

export function PanelFooter(p: {
  adoptLabel: string;
  partial: boolean;
  canAdopt: boolean;
  busy: boolean;
  instruction: string;
  onAdopt(): void;
  onRegenerate(): void;
  onInstruction(text: string): void;
}) {
  return (
    <footer className="ai-foot">
      <div className="ai-foot-row">
        <Button type={p.partial ? 'default' : 'primary'} size="small" disabled={!p.canAdopt || p.busy} onClick={p.onAdopt}>
          {p.adoptLabel}
        </Button>
        <Tooltip title="重新生成">
          <Button size="small" aria-label="重新生成" icon={<RedoOutlined />} disabled={p.busy} onClick={p.onRegenerate} />
        </Tooltip>
      </div>
      <Input
        size="small"
        placeholder="补充要求，如：节奏快一点…"
        value={p.instruction}
        onChange={(e) => p.onInstruction(e.target.value)}
        onPressEnter={p.onRegenerate}
        suffix={<SendOutlined className="ai-send" aria-label="发送" onClick={p.onRegenerate} />}
      />
    </footer>
  );
}
