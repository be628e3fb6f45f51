// The toolbar's "导出" menu: the editor draft, the strip comic, the cover,
// the publish pack, the script files and the drafts folder.
import { App, Button, Dropdown, type MenuProps } from 'antd';
import { DownloadOutlined } from '@ant-design/icons';
import { platform } from '../../../../api/platform';
import { features } from '../../../../lib/features';
import { exportScript } from '../../actions';
import { chooseDraftsDir, exportComic, useDraftExport } from '../../film';

const SCRIPT_FORMATS: ReadonlyArray<{ key: string; label: string }> = [
  { key: 'md', label: '导出脚本 Markdown (.md)' },
  { key: 'txt', label: '导出脚本纯文本 (.txt)' },
  { key: 'json', label: '导出脚本 JSON (.json)' },
];

export interface ExportMenuProps {
  layout: 'list' | 'studio';
  chapterId: number;
  shotCount: number;
  disabled: boolean;
  hasCover: boolean;
  hasPack: boolean;
  onCover(): void;
  onPack(): void;
}

export function ExportMenu({ layout, chapterId, shotCount, disabled, hasCover, hasPack, onCover, onPack }: ExportMenuProps) {
  const { message } = App.useApp();
  const studio = layout === 'studio';
  const exportDraft = useDraftExport(chapterId, !studio);
  const fileDialogs = platform.hasFileDialogs();
  const items: NonNullable<MenuProps['items']> = [
    ...(features.films ? [{ key: 'draft', label: '导出剪映草稿（可继续编辑）' }] : []),
    ...(fileDialogs ? [{ key: 'comic', label: '导出条漫长图 (.png)' }] : []),
    ...(fileDialogs && hasCover ? [{ key: 'cover', label: '导出封面 (.png)…' }] : []),
    ...(fileDialogs && hasPack ? [{ key: 'pack', label: '导出发布清单（成片 + 封面 + 发布说明）…' }] : []),
  ];
  if (fileDialogs) {
    if (items.length) items.push({ type: 'divider' });
    items.push(...SCRIPT_FORMATS.map((f) => ({ key: f.key, label: f.label })));
    if (features.films) items.push({ type: 'divider' }, { key: 'drafts-dir', label: '设置剪映草稿目录…' });
  }
  if (items.length === 0) return null;
  const onExport = (key: string) => {
    if (key === 'drafts-dir') void chooseDraftsDir(layout);
    else if (key === 'cover') onCover();
    else if (key === 'pack') onPack();
    else if (shotCount === 0) message.warning('本章还没有分镜');
    else if (key === 'draft') void exportDraft();
    else if (key === 'comic') void exportComic(chapterId);
    else void exportScript(chapterId, key);
  };
  return (
    <Dropdown disabled={shotCount === 0 || disabled} menu={{ items, onClick: ({ key }) => onExport(key) }}>
      <Button size="small" icon={<DownloadOutlined />} data-testid="sb-export">
        {studio ? ' 导出' : '导出'}
      </Button>
    </Dropdown>
  );
}
