import { SafetyCertificateOutlined } from '@ant-design/icons';
import { Drawer, Segmented } from 'antd';
import { useEffect, useState } from 'react';
import { useChatProviderReady } from '../../../hooks/useChatProviders';
import type { ChapterMeta } from '../../../store/chapter';
import { useComplianceStore } from '../store';
import { CompliancePanel } from './CompliancePanel';
import { useDrawerScope, type PanelContext } from './DrawerScope';
import { FactCheckPanel } from '../facts/components/FactCheckPanel';

export interface ComplianceDrawerProps {
  open: boolean;
  onClose(): void;
  context: PanelContext;
  /** Opens a chapter the way the workspace does; without it a finding's chapter is not switched to. */
  openChapter?: (c: ChapterMeta) => void | Promise<void>;
}

type Tab = 'compliance' | 'facts';

// The tab last shown, for as long as the page runs.
let lastTab: Tab = 'compliance';

/** A right-side panel without a mask, so that the writer keeps editing beside it. */
export function ComplianceDrawer({ open, onClose, context, openChapter }: ComplianceDrawerProps) {
  const [tab, setTabState] = useState<Tab>(lastTab);
  const setTab = (t: Tab) => {
    lastTab = t;
    setTabState(t);
  };
  const facts = context.kind === 'project' && tab === 'facts';
  const title = context.kind === 'product' ? `合规体检 · ${context.productName}` : facts ? '事实核对' : '合规体检';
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
      <DrawerBody context={context} tab={tab} setTab={setTab} openChapter={openChapter} />
    </Drawer>
  );
}

function DrawerBody({
  context,
  tab,
  setTab,
  openChapter,
}: {
  context: PanelContext;
  tab: Tab;
  setTab(t: Tab): void;
  openChapter?: (c: ChapterMeta) => void | Promise<void>;
}) {
  const scope = useDrawerScope(context);
  const chatReady = useChatProviderReady();
  const focusRequest = useComplianceStore((s) => s.focusRequest);
  // A request to show a finding brings its tab to the front.
  useEffect(() => {
    if (focusRequest && context.kind === 'project') setTab('compliance');
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [focusRequest, context.kind]);

  if (context.kind === 'product') return <CompliancePanel context={context} scope={scope} chatReady={chatReady} />;
  return (
    <>
      <Segmented<Tab>
        block
        className="cp-tabs"
        value={tab}
        onChange={setTab}
        options={[
          { value: 'compliance', label: '合规体检' },
          { value: 'facts', label: '事实核对' },
        ]}
      />
      <div className="cp-tab" hidden={tab !== 'compliance'}>
        <CompliancePanel context={context} scope={scope} chatReady={chatReady} openChapter={openChapter} />
      </div>
      <div className="cp-tab" hidden={tab !== 'facts'}>
        <FactCheckPanel
          projectId={context.projectId}
          productId={context.productId}
          scope={scope}
          chatReady={chatReady}
          openChapter={openChapter}
        />
      </div>
    </>
  );
}
