import { useState } from 'react';
import { Button } from 'antd';
import type { MaterialFillResultProps } from '../../../slots/storyboard';
import { exportReshoots } from '../actions';
import { fillResultLines } from '../logic';

/** What a fill laid on the shots, what it could not, and the reshoot list of the latter. */
export function MaterialFillResult({ result, projectId, chapterId }: MaterialFillResultProps) {
  const [exporting, setExporting] = useState(false);
  const [dir, setDir] = useState<string | null>(null);
  const { head, warnings } = fillResultLines(result);

  const exportList = async () => {
    if (exporting) return;
    setExporting(true);
    const written = await exportReshoots(projectId, chapterId, result.reshoot, () => setExporting(false));
    if (written) setDir(written);
  };

  return (
    <div className="pd-fill" data-testid="material-fill-result">
      <div>{head}</div>
      {warnings.map((w) => (
        <div key={w}>{w}</div>
      ))}
      {result.reshoot.length > 0 ? (
        <div>
          <Button size="small" loading={exporting} onClick={() => void exportList()} data-testid="reshoot-export">
            导出补拍清单（.md + .csv）…
          </Button>
        </div>
      ) : null}
      {dir ? <div className="pd-muted">已导出到：{dir}</div> : null}
    </div>
  );
}
