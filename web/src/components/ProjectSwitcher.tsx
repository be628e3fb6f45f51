import { useEffect, useRef, useState, type ReactNode } from 'react';
import { App, Button, Input, Popover, type InputRef } from 'antd';
import type { TooltipProps } from 'antd';
import { CheckOutlined, PlusOutlined, AppstoreOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { listWorks } from './workList';
import { errorText } from '../api/errors';
import type { Project } from '../api/types';
import { wordsText } from '../lib/format';
import { useCurrentWorkStore } from '../store/currentWork';
import './projectSwitcher.css';
import { useLatestRequest } from '../hooks/useLatestRequest';

interface Props {
  children: ReactNode;
  /** Awaited before the current work changes (the workspace saves the editor's text). */
  beforeSwitch?: () => Promise<unknown> | unknown;
  placement?: TooltipProps['placement'];
  /** Opens the popover from outside (the empty states' "选择作品"). */
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
}

/** The works whose title contains the trimmed search text, ignoring letter case. */
export function filterProjects(list: readonly Project[], search: string): Project[] {
  const t = search.trim().toLowerCase();
  return t ? list.filter((p) => p.title.toLowerCase().includes(t)) : [...list];
}

/** A popover that changes the current work; other pages reuse it. */
export function ProjectSwitcher({ children, beforeSwitch, placement = 'bottomLeft', open, onOpenChange }: Props) {
  const { message } = App.useApp();
  const navigate = useNavigate();
  const current = useCurrentWorkStore((s) => s.currentProjectId);
  const [ownOpen, setOwnOpen] = useState(false);
  const shown = open ?? ownOpen;
  const [list, setList] = useState<Project[]>([]);
  const [search, setSearch] = useState('');
  const input = useRef<InputRef>(null);
  const latest = useLatestRequest();

  const setShown = (v: boolean) => {
    if (open === undefined) setOwnOpen(v);
    onOpenChange?.(v);
  };

  useEffect(() => {
    if (!shown) return;
    setSearch('');
    latest(
      listWorks(),
      setList,
      (e) => message.error(errorText(e)),
    );
    const t = window.setTimeout(() => input.current?.focus(), 50);
    return () => window.clearTimeout(t);
  }, [shown, message, latest]);

  const pick = async (p: Project) => {
    setShown(false);
    if (p.id === current) return;
    await beforeSwitch?.();
    useCurrentWorkStore.getState().setCurrentProject(p);
  };

  const go = (state?: unknown) => {
    setShown(false);
    navigate('/library', state === undefined ? undefined : { state });
  };

  const shownList = filterProjects(list, search);
  const content = (
    <div className="switcher" data-testid="project-switcher">
      <Input ref={input} allowClear placeholder="搜索作品" value={search} onChange={(e) => setSearch(e.target.value)} />
      <div className="switcher-list">
        {shownList.length === 0 ? (
          <div className="switcher-empty">{search.trim() ? '没有匹配的作品' : '还没有作品'}</div>
        ) : (
          shownList.map((p) => (
            <div key={p.id} className="switcher-row" role="option" aria-selected={p.id === current} onClick={() => pick(p)}>
              <div className="switcher-text">
                <div className="switcher-title">{p.title}</div>
                <div className="switcher-meta">
                  {p.genre ? p.genre : '未分类'} · {wordsText(p.word_count ?? 0)}
                </div>
              </div>
              {p.id === current ? <CheckOutlined className="switcher-check" /> : null}
            </div>
          ))
        )}
      </div>
      <div className="switcher-foot">
        <Button type="text" size="small" icon={<PlusOutlined />} onClick={() => go({ create: true })}>
          新建作品
        </Button>
        <Button type="text" size="small" icon={<AppstoreOutlined />} onClick={() => go()}>
          管理全部作品
        </Button>
      </div>
    </div>
  );

  return (
    <Popover
      content={content}
      trigger="click"
      placement={placement}
      arrow={false}
      open={shown}
      onOpenChange={setShown}
      styles={{ container: { width: 280, padding: 8 } }}
      destroyOnHidden
    >
      {children}
    </Popover>
  );
}
