import { useEffect, useState } from 'react';
import { App, Button, Segmented, Tooltip } from 'antd';
import { useNavigate } from 'react-router';
import { handleProviderNotConfigured } from '../../../api/errors';
import { useChatProviderReady } from '../../../hooks/useChatProviders';
import { inProgress, useCandidatesStore } from '../store';
import { CandidatesDialog } from './CandidatesDialog';
import { startCandidates } from '../actions';
import {
  LAUNCH_LABEL,
  NEEDS_CHAT,
  OTHER_WORK_HINT,
  PRODUCT_HINT,
  launcherView,
  planLaunch,
} from '../logic';

export interface CandidatesLauncherProps {
  projectId: number;
  chapterId: number | null;
  chapterTitle: string;
  productId: number | null;
  /** The assistant's requirement text; it is not cleared by a start. */
  instruction: string;
  /** The assistant's chosen provider; null: the back end's pick. */
  providerId: number | null;
  onAdopt(chapterId: number, content: string): Promise<unknown>;
}

/** The row under the assistant's buttons that starts and reopens the candidate run. */
export function CandidatesLauncher(props: CandidatesLauncherProps) {
  const { projectId, chapterId, chapterTitle, productId, instruction, providerId, onAdopt } = props;
  const { message } = App.useApp();
  const navigate = useNavigate();
  const ready = useChatProviderReady();
  const status = useCandidatesStore((s) => s.status);
  const runProjectId = useCandidatesStore((s) => s.projectId);
  const [count, setCount] = useState(2);
  const [open, setOpen] = useState(false);

  // The dialog shows the run of the work it was opened from.
  useEffect(() => setOpen(false), [projectId]);

  const view = launcherView({ projectId, chapterId, ready, productBound: productId !== null, status, runProjectId });

  const launch = () => {
    const plan = planLaunch({ projectId, chapterId, status: useCandidatesStore.getState().status, runProjectId });
    if (plan.kind === 'warn') return void message.warning(plan.text);
    setOpen(true);
    if (plan.kind === 'show') return void message.warning(plan.text);
    if (chapterId === null) return;
    void startCandidates({
      projectId,
      chapterId,
      chapterTitle,
      count,
      instruction: instruction.trim(),
      providerId,
      onError: (e) => handleProviderNotConfigured(e, navigate),
    });
  };

  return (
    <div className="cand-launcher" data-testid="candidates-launcher">
      <div className="cand-launcher-row">
        <Segmented
          size="small"
          value={count}
          disabled={inProgress(status)}
          options={[
            { label: '2 份', value: 2 },
            { label: '3 份', value: 3 },
          ]}
          onChange={(v) => setCount(v as number)}
        />
        <Tooltip title={view.tooltip}>
          <Button size="small" disabled={view.disabled} loading={view.spinning} onClick={launch}>
            {LAUNCH_LABEL}
          </Button>
        </Tooltip>
        {view.link ? (
          <Button size="small" type="link" className="cand-link" onClick={() => setOpen(true)}>
            {view.link}
          </Button>
        ) : null}
      </div>
      {view.hints.map((h) =>
        h === 'product' ? (
          <div key={h} className="ai-muted cand-hint">
            {PRODUCT_HINT}
          </div>
        ) : h === 'noChat' ? (
          <div key={h} className="ai-muted cand-hint">
            {LAUNCH_LABEL}
            <span className="cand-warn">{NEEDS_CHAT}</span>
            （设置 → 聊天）
          </div>
        ) : (
          <div key={h} className="ai-muted cand-hint">
            {OTHER_WORK_HINT}
          </div>
        ),
      )}
      <CandidatesDialog
        open={open}
        onClose={() => setOpen(false)}
        openChapterId={chapterId}
        productId={productId}
        onAdopt={onAdopt}
      />
    </div>
  );
}
