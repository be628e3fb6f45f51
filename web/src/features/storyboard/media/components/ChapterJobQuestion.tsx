// The question before a chapter video or dubbing job: what it makes, makes
// again or skips, with the link-next and overwrite choices.
import { useState, type ReactNode } from 'react';
import { Checkbox, Typography } from 'antd';
import { feedback } from '../../../../lib/feedback';
import { chapterMediaPlanLines, JOB_KINDS, type ChapterMediaPlan, type MediaKind } from '../logic';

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

