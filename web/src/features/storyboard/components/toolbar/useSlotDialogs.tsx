// The toolbar's dialogs that other areas supply through the storyboard
// slots (cover, publish pack, product script, film variants), with the
// buttons that open the last two.
import { useState } from 'react';
import { Button } from 'antd';
import { storyboardSlots } from '../../../../slots/storyboard';
import type { Shot } from '../../logic';
import { confirmReplaceShots } from '../../shared';

interface SlotScope {
  projectId: number;
  chapterId: number;
  shots: readonly Shot[];
  /** The product script is offered (a work that carries a product). */
  productScript: boolean;
  /** The product script's button is held (before the first load, while a split or a chapter job runs). */
  scriptHeld: boolean;
  reload(): unknown;
}

export function useSlotDialogs({ projectId, chapterId, shots, productScript, scriptHeld, reload }: SlotScope) {
  const { CoverDialog, PublishPackDialog, VariantsDialog, ProductScriptDialog } = storyboardSlots;
  const [open, setOpen] = useState<'cover' | 'pack' | 'script' | 'variants' | null>(null);
  const close = () => setOpen(null);
  const scope = { projectId, chapterId, onClose: close };

  // The product script comes from the product area, for works that carry a product.
  const scriptButton =
    ProductScriptDialog && productScript ? (
      <Button size="small" title="按商品卖点生成脚本骨架（规则生成，不调用 AI）" disabled={scriptHeld} onClick={() => setOpen('script')} data-testid="sb-script">
        脚本骨架
      </Button>
    ) : null;
  // Film variants come from the films area through its slot.
  const variantsButton = VariantsDialog ? (
    <Button
      size="small"
      title="按背景音乐 / 字幕 / 转场 / 镜头顺序批量出多版成片，排队渲染、对比、命名导出"
      disabled={shots.length === 0}
      onClick={() => setOpen('variants')}
      data-testid="sb-variants"
    >
      批量变体
    </Button>
  ) : null;
  const dialogs = (
    <>
      {CoverDialog ? <CoverDialog {...scope} open={open === 'cover'} /> : null}
      {PublishPackDialog ? <PublishPackDialog {...scope} open={open === 'pack'} /> : null}
      {ProductScriptDialog ? (
        <ProductScriptDialog {...scope} open={open === 'script'} onGenerated={() => void reload()} confirmReplace={confirmReplaceShots} />
      ) : null}
      {VariantsDialog ? <VariantsDialog {...scope} shots={shots} open={open === 'variants'} /> : null}
    </>
  );
  return {
    hasCover: !!CoverDialog,
    hasPack: !!PublishPackDialog,
    openCover: () => setOpen('cover'),
    openPack: () => setOpen('pack'),
    scriptButton,
    variantsButton,
    dialogs,
  };
}
