import { SafetyCertificateOutlined } from '@ant-design/icons';
import { Drawer } from 'antd';
import type { ChapterMeta } from '../../../store/chapter';
import { CompliancePanel, type PanelContext } from './CompliancePanel';

export interface ComplianceDrawerProps {
  open: boolean;
  onClose(): void;
  context: PanelContext;
  /** Opens a chapter the way the workspace does; without it a finding's chapter is not switched to. */
  openChapter?: (c: ChapterMeta) => void | Promise<void>;
}

/** A right-side panel without a mask, so that the writer keeps editing beside it. */
export function ComplianceDrawer({ open, onClose, context, openChapter }: ComplianceDrawerProps) {
  const title = context.kind === 'product' ? `合规体检 · ${context.productName}` : '合规体检';
  return (
    <Drawer
      open={open}
      onClose={onClose}
      placement="right"
      size={440}
      mask={false}
      focusable={{ trap: false }}
      destroyOnHidden
      title={
        <span>
          <SafetyCertificateOutlined /> {title}
        </span>
      }
      className="cp-drawer"
      styles={{ body: { padding: 0, display: 'flex', flexDirection: 'column' } }}
    >
      <CompliancePanel context={context} openChapter={openChapter} />
    </Drawer>
  );
}
