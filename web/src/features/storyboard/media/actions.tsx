// The chapter-wide video and dubbing jobs: their question, their run from
// start to summary, and the summary itself.
import { useState, type ReactNode } from 'react';
import { Checkbox, Typography } from 'antd';
import { errorText, handleProviderNotConfigured, handleVoiceNotConfigured, reportFailure, type Navigate } from '../../../api/errors';
import { listen } from '../../../api/invoke';
import { platform } from '../../../api/platform';
import { feedback } from '../../../lib/feedback';
import { useActiveJobsStore } from '../../../store/activeJobs';
import { isStopRequested, takeStopRequest } from '../images';
import { chapterMediaPlanLines, chapterMediaReport, JOB_KINDS, skippedCount, type ChapterMediaPlan, type MediaKind } from './logic';

function Choice({
  label,
  hint,
  initial,
  onChange,
  above,
}: {
  label: string;
  hint?: string;
  initial: boolean;
  onChange(v: boolean): void;
  /** Shown above the box, for its current state. */
  above?: (on: boolean) => ReactNode;
}) {
  const [on, setOn] = useState(initial);
  return (
    <div style={{ marginTop: 12 }}>
      {above?.(on)}
      <Checkbox
        checked={on}
        onChange={(e) => {
          setOn(e.target.checked);
          onChange(e.target.checked);
        }}
      >
        {label}
      </Checkbox>
      {hint ? (
        <Typography.Paragraph type="secondary" style={{ margin: '4px 0 0 24px', fontSize: 12 }}>
          {hint}
        </Typography.Paragraph>
      ) : null}
    </div>
  );
}

export interface ChapterJobQuestion {
  kind: MediaKind;
  title: string;
  description: string;
  okText: string;
  /** Offers "镜间自动衔接（首尾帧）", ticked by this default. */
  linkNext?: boolean;
  /** Which shots the job makes, makes again or skips. */
  plan?: ChapterMediaPlan;
  action(choice: { overwrite: boolean; linkNext: boolean }): unknown;
}

/** Asks before a chapter video or dubbing job. */
export function confirmChapterMediaJob(q: ChapterJobQuestion): void {
  const k = JOB_KINDS[q.kind];
  const choice = { overwrite: false, linkNext: q.linkNext ?? false };
  feedback().confirm({
    title: q.title,
    width: 480,
    content: (
      <div>
        <div>{q.description}</div>
        {q.linkNext !== undefined ? (
          <Choice
            label="镜间自动衔接（首尾帧）"
            hint="每镜以下一镜的出图作尾帧，让画面收束到下一镜的起始画面，成片切点更连贯。 用的是现成的图，不额外花钱；当前供应商不支持时会自动跳过此项。"
            initial={q.linkNext}
            onChange={(v) => (choice.linkNext = v)}
          />
        ) : null}
        <Choice
          label={k.overwriteLabel}
          hint={k.overwriteHint}
          initial={false}
          onChange={(v) => (choice.overwrite = v)}
          above={(on) =>
            q.plan ? (
              <div data-testid="chapter-media-plan" style={{ marginBottom: 8 }}>
                {chapterMediaPlanLines(q.plan, q.kind, on).map((line) => (
                  <div key={line}>{line}</div>
                ))}
              </div>
            ) : null
          }
        />
      </div>
    ),
    okText: q.okText,
    cancelText: '取消',
    onOk: () => {
      void q.action({ ...choice });
    },
  });
}

/** The ending message of a chapter media job; `result` is the command's answer (nothing after a stop). */
export function reportChapterMediaJob(kind: MediaKind, result: unknown, attempted: number, stopped: boolean, failed = 0): void {
  const r = chapterMediaReport(kind, skippedCount(result), attempted, stopped, failed);
  feedback().message[r.level](r.text, r.seconds);
}

interface MediaProgress {
  shotId?: number;
  kind?: string;
  phase?: string;
}

/**
 * A chapter video or dubbing job from start to summary: marks its key for
 * every layout, counts started and finished shots from the progress events,
 * honours a stop asked before the command went out, and reports the end.
 */
export async function runChapterMediaJob(o: {
  kind: MediaKind;
  key: string;
  run(): Promise<unknown>;
  onProgress(done: number): void;
  navigate: Navigate;
  /** Dubs again with the default voices, offered when characters lack one. */
  dubAnyway?: () => unknown;
}): Promise<void> {
  const jobs = useActiveJobsStore.getState();
  jobs.begin(o.key);
  const started = new Set<number>();
  const finished = new Set<number>();
  const failed = new Set<number>();
  const eventKind = o.kind === 'video' ? 'video' : 'tts';
  let unlisten: (() => void) | null = null;
  try {
    unlisten = await listen<MediaProgress>('media://task-progress', (p) => {
      if (!p || p.kind !== eventKind || typeof p.shotId !== 'number') return;
      started.add(p.shotId);
      if (p.phase === 'done') {
        finished.add(p.shotId);
        failed.delete(p.shotId);
        o.onProgress(finished.size);
      } else if (p.phase === 'failed') failed.add(p.shotId);
    }).catch(() => null);
    if (isStopRequested(o.key)) {
      takeStopRequest(o.key);
      reportChapterMediaJob(o.kind, null, 0, true);
      return;
    }
    const result = await o.run();
    reportChapterMediaJob(o.kind, result, started.size, takeStopRequest(o.key), failed.size);
  } catch (e) {
    if (takeStopRequest(o.key)) reportChapterMediaJob(o.kind, null, started.size, true);
    else if (!(o.kind === 'audio' && handleVoiceNotConfigured(e, o.navigate, feedback(), o.dubAnyway)) && !handleProviderNotConfigured(e, o.navigate))
      feedback().message.error(errorText(e));
  } finally {
    unlisten?.();
    useActiveJobsStore.getState().end(o.key);
  }
}

/**
 * Asks for one of the writer's own files (`filters`) and hands it to `store`,
 * `importing` while it is stored; a failure shows as an error.
 */
export async function importOwnFile(
  filters: { name: string; extensions: string[] }[],
  setImporting: (on: boolean) => void,
  store: (path: string) => Promise<void>,
): Promise<void> {
  await reportFailure(
    feedback().message,
    async () => {
      const path = await platform.openOne({ filters, multiple: false });
      if (!path) return;
      setImporting(true);
      await store(path);
    },
    () => setImporting(false),
  );
}
