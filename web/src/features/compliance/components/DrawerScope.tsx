import { Segmented } from 'antd';
import { useState, type ReactNode } from 'react';
import type { ComplianceScope } from '../../../api/types';
import type { ProductTextPlace } from '../../../slots/products';
import { useChapterStore } from '../../../store/chapter';
import { useViewStore } from '../../../store/view';
import { useComplianceStore, type PanelScope } from '../store';

export type PanelContext =
  | { kind: 'project'; projectId: number; productId: number | null }
  | { kind: 'product'; productId: number; productName: string; onLocate?: (place: ProductTextPlace) => void };

export const SCOPE_LABELS: Record<PanelScope, string> = { project: '整部作品', chapter: '当前章', shot: '当前镜' };

/** The scope both tabs of the drawer check, and its switch. */
export interface DrawerScope {
  chosen: PanelScope;
  setChosen(s: PanelScope): void;
  /** The chosen scope, or the whole work when its chapter or shot is gone. */
  effective: PanelScope;
  argument: ComplianceScope;
  /** `argument` as text, for comparing scopes. */
  key: string;
  label: string;
  switcher: ReactNode;
}

export function useDrawerScope(context: PanelContext): DrawerScope {
  const work = context.kind === 'project';
  const chapterId = useChapterStore((s) => s.currentChapterId);
  const shotId = useViewStore((s) => s.storyboardShotId);
  const [chosen, setChosen] = useState<PanelScope>(() => useComplianceStore.getState().focusRequest?.scope ?? 'project');
  const effective: PanelScope =
    !work || (chosen === 'chapter' && chapterId === null) || (chosen === 'shot' && shotId === null) ? 'project' : chosen;
  const argument: ComplianceScope =
    context.kind === 'product'
      ? { kind: 'product', product_id: context.productId, project_id: null }
      : effective === 'chapter'
        ? { kind: 'chapter', chapter_id: chapterId! }
        : effective === 'shot'
          ? { kind: 'shot', shot_id: shotId! }
          : { kind: 'project', project_id: context.projectId };
  const switcher = (
    <Segmented<PanelScope>
      size="small"
      value={effective}
      onChange={setChosen}
      options={[
        { value: 'project', label: '整部作品' },
        { value: 'chapter', label: '当前章', disabled: chapterId === null },
        { value: 'shot', label: '当前镜', disabled: shotId === null },
      ]}
    />
  );
  return { chosen, setChosen, effective, argument, key: JSON.stringify(argument), label: SCOPE_LABELS[effective], switcher };
}
