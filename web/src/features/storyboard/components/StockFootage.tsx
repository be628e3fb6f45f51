import { useState, type ReactNode } from 'react';
import { App, Button } from 'antd';
import { AppstoreOutlined, FolderOpenOutlined, PictureOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { errorText } from '../../../api/errors';
import { needsRealFootage } from '../../../api/contentTypes';
import { fillFromLibrary } from '../actions';
import { storyboardSlots } from '../../../slots/storyboard';
import { useActiveJobsStore } from '../../../store/activeJobs';
import { chapterImageKey, runChapterImages } from '../images';
import type { Shot } from '../logic';

export interface StockFootageOptions {
  projectId: number;
  chapterId: number;
  shots: readonly Shot[];
  /** The content type draws images: "一键成画" exists and "一键铺满" is not the primary action. */
  imageGen: boolean;
  /** Disabled for another reason (a chapter job or the split runs). */
  disabled: boolean;
  onShotsChange(shots: Shot[]): void;
  /** After the fill wrote shots. */
  onFilled(): void;
}

/** The stock-footage controls of either layout, in toolbar order, and the dialog they own. */
export function useStockFootage(o: StockFootageOptions): { buttons: Array<{ key: string; node: ReactNode }>; dialogs: ReactNode } {
  const { message, modal } = App.useApp();
  const navigate = useNavigate();
  const { MaterialLibrary, MaterialFillResultBox } = storyboardSlots;
  const [libraryOpen, setLibraryOpen] = useState(false);
  const [filling, setFilling] = useState<'fill' | 'paint' | null>(null);
  const imaging = useActiveJobsStore((s) => chapterImageKey(o.chapterId) in s.active);
  if (!MaterialLibrary || !MaterialFillResultBox) return { buttons: [], dialogs: null };

  const needShots = () => {
    if (o.shots.length > 0) return true;
    message.warning('本章还没有分镜，先「AI 生成分镜」');
    return false;
  };

  const fill = async () => {
    try {
      const result = await fillFromLibrary(o.chapterId);
      o.onFilled();
      modal.success({
        title: '一键铺满完成',
        width: 520,
        content: <MaterialFillResultBox result={result} projectId={o.projectId} chapterId={o.chapterId} />,
        okText: '知道了',
      });
    } catch (e) {
      message.error(errorText(e));
    }
  };

  const runFill = async () => {
    if (filling || !needShots()) return;
    setFilling('fill');
    try {
      await fill();
    } finally {
      setFilling(null);
    }
  };

  // Pictures the AI can draw first, then real footage from the library for the rest.
  const runPaint = async () => {
    if (filling || !needShots()) return;
    setFilling('paint');
    try {
      const drawable = o.shots.some((s) => (s.image_prompt ?? '').trim() !== '' && !needsRealFootage(s.visual_kind));
      if (drawable) {
        await runChapterImages(o.chapterId, false, { onProgress: () => {}, onShots: (list) => o.onShotsChange(list as Shot[]), navigate });
      }
      await fill();
    } finally {
      setFilling(null);
    }
  };

  const buttons: Array<{ key: string; node: ReactNode }> = [];
  if (o.imageGen) {
    buttons.push({
      key: 'paint',
      node: (
        <Button
          size="small"
          type="primary"
          icon={<PictureOutlined />}
          title="非实拍镜 AI 出图（后端自动跳过实拍）+ 实拍镜从素材库铺满，智能分流"
          loading={filling === 'paint'}
          disabled={o.shots.length === 0 || filling !== null || imaging || o.disabled}
          onClick={() => void runPaint()}
          data-testid="sb-paint"
        >
          {filling === 'paint' ? '成画中…' : '一键成画'}
        </Button>
      ),
    });
  }
  buttons.push({
    key: 'materials',
    node: (
      <Button size="small" icon={<FolderOpenOutlined />} onClick={() => setLibraryOpen(true)} data-testid="sb-materials">
        素材库
      </Button>
    ),
  });
  buttons.push({
    key: 'fill',
    node: (
      <Button
        size="small"
        type={o.imageGen ? 'default' : 'primary'}
        icon={<AppstoreOutlined />}
        title="从私有素材库给本章分镜按检索词匹配填充画面"
        loading={filling === 'fill'}
        disabled={filling !== null || o.disabled}
        onClick={() => void runFill()}
        data-testid="sb-fill"
      >
        {filling === 'fill' ? '铺满中…' : '一键铺满'}
      </Button>
    ),
  });
  return { buttons, dialogs: <MaterialLibrary open={libraryOpen} onClose={() => setLibraryOpen(false)} /> };
}
