import { Button } from 'antd';
import { DownloadOutlined } from '@ant-design/icons';
import { platform } from '../../../../api/platform';
import { exportMediaFile } from '../actions';

/** "导出": saves the stored file under a name the user picks (only where save dialogs exist). */
export function ExportMediaButton({ path, name }: { path: string | null | undefined; name: string }) {
  if (!platform.hasFileDialogs()) return null;
  return (
    <Button type="text" size="small" icon={<DownloadOutlined />} onClick={() => void exportMediaFile(path, name)}>
      导出
    </Button>
  );
}
