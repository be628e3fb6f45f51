import { useState } from 'react';
import { App, Button } from 'antd';
import { materialApi } from '../../../api/commands';
import { reportFailure } from '../../../api/errors';
import { platform } from '../../../api/platform';
import type { MaterialFillResultProps } from '../../../slots/storyboard';
import { fillResultLines } from '../logic';

/** What a fill laid on the shots, what it could not, and the reshoot list of the latter. */
export function MaterialFillResult({ result, projectId, chapterId }: MaterialFillResultProps) {
  const { message } = App.useApp();
  const [exporting, setExporting] = useState(false);
  const [dir, setDir] = useState<string | null>(null);
  const { head, warnings } = fillResultLines(result);

  const exportList = async () => {
    if (exporting) return;
    setExporting(true);
    await reportFailure(
      message,
      async () => {
        const picked = await platform.openDialog({ directory: true, title: '选择补拍清单的导出位置（会在里面新建一个文件夹）' });
        const dest = Array.isArray(picked) ? picked[0] : picked;
        if (!dest) return;
        const r = await materialApi.exportReshootList(projectId, chapterId, result.reshoot, dest);
        message.success(`补拍清单已导出（${r.count} 镜）`);
        setDir(r.dir);
      },
      () => setExporting(false),
    );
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
