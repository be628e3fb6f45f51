import { lazy, Suspense, useCallback, useEffect, useReducer, useRef, useState, type ReactNode } from 'react';
import { App, Button, Input, Spin } from 'antd';
import { AppstoreAddOutlined, PlusOutlined } from '@ant-design/icons';
import { useLocation, useNavigate } from 'react-router';
import { confirmDeleteWork, listWorks, readWork, worksAtHand } from '../actions';
import { errorText } from '../../../api/errors';
import type { Project } from '../../../api/types';
import { features } from '../../../lib/features';
import { initialShelf, shelfCount, shelfReducer } from '../logic';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { openChapterList, requestChapterList } from '../../../store/chapter';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { ProjectCard, type CardAction } from './ProjectCard';
import { useLatestRequest } from '../../../hooks/useLatestRequest';

const SEARCH_PAUSE_MS = 250;
// How long opening a work waits for its first chapters before it shows the workspace without them.
const ENTER_WAIT_MS = 300;

// The dialogs and the recycle bin come with a script of their own, fetched
// when one first opens: the bookshelf's first script and its first render
// leave them (and the form controls they use) out.
const ProjectDialog = lazy(() => import('./ProjectDialog').then((m) => ({ default: m.ProjectDialog })));
const FreeCreateDialog = lazy(() => import('./FreeCreateDialog').then((m) => ({ default: m.FreeCreateDialog })));
const RecycleBin = lazy(() => import('./RecycleBin').then((m) => ({ default: m.RecycleBin })));

/** A lazy dialog, rendered from its first opening on (so that it closes as it always did). */
function OnceOpened({ open, children }: { open: boolean; children: ReactNode }) {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  return opened || open ? <Suspense fallback={null}>{children}</Suspense> : null;
}

/** "/library": the writer's works as cards. */
export function Bookshelf() {
  const { message } = App.useApp();
  const navigate = useNavigate();
  const location = useLocation();
  // Works read as the page started are shown in the first render.
  const [atHand] = useState(worksAtHand);
  const [shelf, dispatch] = useReducer(shelfReducer<Project>, atHand ?? [], initialShelf<Project>);
  const { list, loading, search, shownSearch, allCount, dialog } = shelf;
  const openDialog = (project: Project | null) => dispatch({ type: 'dialog', open: true, project });

  const latest = useLatestRequest();
  const searchRef = useRef(search);
  searchRef.current = search;
  const load = useCallback(
    (text?: string) => {
      dispatch({ type: 'set', fields: { loading: true } });
      const query = text ?? searchRef.current;
      const filtering = query.trim() !== '';
      latest(
        Promise.all([listWorks(query), filtering ? listWorks('') : null]),
        ([projects, all]) => dispatch({ type: 'loaded', list: projects, allCount: all ? all.length : null, search: query.trim() }),
        (e) => {
          dispatch({ type: 'set', fields: { loading: false } });
          message.error(errorText(e));
        },
      );
    },
    [message, latest],
  );

  const fresh = useRef(atHand !== null);
  useEffect(() => {
    if (fresh.current) fresh.current = false;
    else load();
  }, [load]);

  // The list follows the search box as one types, once the typing pauses;
  // Enter and emptying the box search at once.
  const typing = useRef<number | undefined>(undefined);
  const searchNow = (text?: string) => {
    window.clearTimeout(typing.current);
    load(text);
  };
  useEffect(() => () => window.clearTimeout(typing.current), []);

  // Arriving with {create: true} opens the create dialog once.
  useEffect(() => {
    const state = location.state as { create?: boolean } | null;
    if (state?.create) {
      openDialog(null);
      navigate(location.pathname, { replace: true, state: null });
    }
  }, [location, navigate]);

  // The opening under way: only the last one clicked is entered, and none once the bookshelf has gone.
  const entering = useRef(0);
  useEffect(
    () => () => {
      entering.current = -1;
    },
    [],
  );
  const openWork = (p: Project, to = '/workspace') => {
    useCurrentWorkStore.getState().setCurrentProject(p);
    if (to !== '/workspace') return navigate(to);
    // The chapters are asked for with the click, and the workspace is entered
    // once its first ones are in (or after a moment at most): its render then
    // shows them at once, where chapters that came in the middle of it would
    // have it rendered again from the start.
    const mine = ++entering.current;
    const entered = Promise.race([openChapterList(p.id), new Promise((r) => setTimeout(r, ENTER_WAIT_MS))]);
    // Rendered at once rather than as a transition, which would hand the
    // frame back to the browser every few milliseconds of a long first render.
    void entered.then(() => {
      if (entering.current === mine) void navigate(to, { flushSync: true });
    });
  };

  const onCard = (p: Project, a: CardAction) => {
    switch (a) {
      case 'open':
        return openWork(p);
      case 'bible':
        return openWork(p, '/story-bible');
      case 'export':
        return openWork(p, '/import-export');
      case 'edit':
        return openDialog(p);
      case 'delete':
        return confirmDeleteWork(p, () => load());
    }
  };

  const onCreated = async (id: number) => {
    const p = await readWork(id);
    if (p) openWork(p);
  };

  return (
    <div className="library">
      <header className="library-header" {...dragRegionHandlers()}>
        <div className="library-brand">
          <span className="brand-name">Scrivane</span>
          <span className="brand-sub">墨川书坊</span>
        </div>
        <div className="library-heading" {...dragRegionHandlers()}>
          <h2>我的作品</h2>
          <span className="library-count" data-testid="library-count">
            {shelfCount(list, allCount)}
          </span>
        </div>
        <div className="library-tools">
          <Input
            style={{ width: 224 }}
            allowClear
            placeholder="搜索作品"
            value={search}
            onChange={(e) => {
              const text = e.target.value;
              dispatch({ type: 'set', fields: { search: text } });
              window.clearTimeout(typing.current);
              if (text === '') searchNow('');
              else typing.current = window.setTimeout(() => load(text), SEARCH_PAUSE_MS);
            }}
            onPressEnter={() => searchNow()}
          />
          {features.topics ? <Button onClick={() => navigate('/topic')}>AI 帮我选题</Button> : null}
          <Button onClick={() => dispatch({ type: 'set', fields: { binOpen: true } })}>回收站</Button>
          {features.importExport ? <Button onClick={() => navigate('/import-export')}>导入</Button> : null}
          <Button type="primary" onClick={() => openDialog(null)}>
            新建作品
          </Button>
        </div>
      </header>
      <Spin spinning={loading && list.length === 0}>
        <div className="library-grid">
          <div className="work-tile" role="button" tabIndex={0} onClick={() => openDialog(null)}>
            <PlusOutlined style={{ fontSize: 22 }} />
            <span className="tile-title">新建作品</span>
          </div>
          <div className="work-tile" role="button" tabIndex={0} onClick={() => dispatch({ type: 'set', fields: { freeOpen: true } })}>
            <AppstoreAddOutlined style={{ fontSize: 22 }} />
            <span className="tile-title">自由创作</span>
            <span className="tile-desc">空白分镜工作台 · 用自己的提示词 / 分镜表 / 图片 / 配音开始</span>
          </div>
          {/* A work's chapters are asked for as the button goes down on its card, ahead of the click that opens it. */}
          {list.map((p) => (
            <ProjectCard key={p.id} project={p} onAction={(a) => onCard(p, a)} onPress={() => requestChapterList(p.id, false)} />
          ))}
        </div>
        {!loading && list.length === 0 && shownSearch !== '' ? (
          <div className="library-no-match" data-testid="library-no-match">
            没有匹配的作品
          </div>
        ) : null}
      </Spin>
      <OnceOpened open={dialog.open}>
        <ProjectDialog
          key={dialog.n}
          open={dialog.open}
          project={dialog.project}
          onClose={() => dispatch({ type: 'dialog', open: false })}
          onChanged={() => load()}
          onCreated={onCreated}
        />
      </OnceOpened>
      <OnceOpened open={shelf.freeOpen}>
        <FreeCreateDialog open={shelf.freeOpen} onClose={() => dispatch({ type: 'set', fields: { freeOpen: false } })} onCreated={() => navigate('/workspace')} />
      </OnceOpened>
      <OnceOpened open={shelf.binOpen}>
        <RecycleBin open={shelf.binOpen} onClose={() => dispatch({ type: 'set', fields: { binOpen: false } })} onChanged={() => load()} />
      </OnceOpened>
    </div>
  );
}
