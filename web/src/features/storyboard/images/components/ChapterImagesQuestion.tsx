// The question before a chapter image job: which shots are drawn, drawn again
// or skipped, and whether the user's own pictures are drawn over too.
import { useState } from 'react';
import { Checkbox, Typography } from 'antd';
import { chapterImagePlanLines, type ChapterImagePlan } from '../logic';

function OverwriteChoice({ plan, onChange }: { plan: ChapterImagePlan | null; onChange(v: boolean): void }) {
  const [on, setOn] = useState(false);
  return (
    <div style={{ marginTop: 12 }}>
      {plan ? (
        <div data-testid="chapter-image-plan" style={{ marginBottom: 8 }}>
          {chapterImagePlanLines(plan, on).map((line) => (
            <div key={line}>{line}</div>
          ))}
        </div>
      ) : null}
      <Checkbox
        checked={on}
        onChange={(e) => {
          setOn(e.target.checked);
          onChange(e.target.checked);
        }}
      >
        同时覆盖我导入的自有图
      </Checkbox>
      <Typography.Paragraph type="secondary" style={{ margin: '4px 0 0 24px', fontSize: 12 }}>
        使用自有图的镜头默认跳过；勾选后会重新出图并设为当前，原图仍保留在该镜的候选里
      </Typography.Paragraph>
    </div>
  );
}

export function ChapterImagesQuestion({ count, plan, onChange }: { count: number; plan: ChapterImagePlan | null; onChange(v: boolean): void }) {
  return (
    <div>
      <div>{`本章有 ${count} 个分镜带出图提示词。已有自有图的镜头将被跳过，其余镜头调用生图 API 出图（按张计费），确定继续？`}</div>
      <OverwriteChoice plan={plan} onChange={onChange} />
    </div>
  );
}
