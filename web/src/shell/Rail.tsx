import type { ReactNode } from 'react';
import { Tooltip } from 'antd';
import {
  ApiOutlined,
  BookOutlined,
  DesktopOutlined,
  EditOutlined,
  MoonOutlined,
  ReadOutlined,
  SendOutlined,
  SettingOutlined,
  ShoppingOutlined,
  SunOutlined,
} from '@ant-design/icons';
import { useLocation, useNavigate } from 'react-router';
import { platform } from '../api/platform';
import { contentType } from '../api/contentTypes';
import { features } from '../lib/features';
import { useCurrentWorkStore } from '../store/currentWork';
import { useViewStore, type ThemePreference } from '../store/view';
import { dragRegionHandlers } from '../components/WindowControls';

/** The product's web site: a setting of the build. */
export const PRODUCT_SITE: string = import.meta.env.VITE_PRODUCT_SITE ?? '';

interface Entry {
  label: string;
  to: string;
  activeOn: string[];
  icon: ReactNode;
  onlyWithStoryBible?: boolean;
  /** Shown only once this area is built. */
  feature?: keyof typeof features;
}

export const RAIL_ENTRIES: Entry[] = [
  { label: '书架', to: '/library', activeOn: ['/library', '/import-export'], icon: <BookOutlined /> },
  { label: '写作', to: '/workspace', activeOn: ['/workspace', '/outline', '/story-setup'], icon: <EditOutlined /> },
  { label: '设定集', to: '/story-bible', activeOn: ['/story-bible'], icon: <ReadOutlined />, onlyWithStoryBible: true },
  { label: '商品库', to: '/products', activeOn: ['/products'], icon: <ShoppingOutlined />, feature: 'products' },
  { label: '发布', to: '/publish', activeOn: ['/publish'], icon: <SendOutlined />, feature: 'publish' },
  { label: 'MCP', to: '/mcp', activeOn: ['/mcp'], icon: <ApiOutlined />, feature: 'mcp' },
];

const SETTINGS: Entry = { label: '设置', to: '/settings', activeOn: ['/settings'], icon: <SettingOutlined /> };

export function isActive(pathname: string, prefixes: string[]): boolean {
  return prefixes.some((p) => pathname.startsWith(p));
}

const THEME_VIEW: Record<ThemePreference, { icon: ReactNode; label: string; tip: string }> = {
  dark: { icon: <MoonOutlined />, label: '深色', tip: '深色主题 · 点击切换为浅色' },
  light: { icon: <SunOutlined />, label: '浅色', tip: '浅色主题 · 点击切换为跟随系统' },
  system: { icon: <DesktopOutlined />, label: '跟随', tip: '跟随系统 · 点击切换为深色' },
};

function onKeys(action: () => void) {
  return (e: React.KeyboardEvent) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      action();
    }
  };
}

function RailEntry({ entry, active, onGo }: { entry: Entry; active: boolean; onGo: () => void }) {
  return (
    <div
      className={`rail-entry${active ? ' active' : ''}`}
      role="link"
      tabIndex={0}
      aria-current={active ? 'page' : undefined}
      onClick={onGo}
      onKeyDown={onKeys(onGo)}
    >
      {entry.icon}
      <span className="rail-label">{entry.label}</span>
    </div>
  );
}

export function Rail() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const project = useCurrentWorkStore((s) => s.currentProject);
  const theme = useViewStore((s) => s.theme);
  const toggleTheme = useViewStore((s) => s.toggleTheme);
  const hasStoryBible = contentType(project?.content_type).hasStoryBible;
  const tv = THEME_VIEW[theme];

  return (
    <nav className="rail" aria-label="主导航">
      <Tooltip title="访问 Scrivane 官网" placement="right">
        <img className="rail-logo" src="/icon.svg" alt="Scrivane" onClick={() => PRODUCT_SITE && platform.openUrl(PRODUCT_SITE)} />
      </Tooltip>
      {RAIL_ENTRIES.filter((e) => (!e.onlyWithStoryBible || hasStoryBible) && (!e.feature || features[e.feature])).map((e) => (
        <RailEntry key={e.to} entry={e} active={isActive(pathname, e.activeOn)} onGo={() => navigate(e.to)} />
      ))}
      <div className="rail-space" {...dragRegionHandlers()} />
      <Tooltip title={tv.tip} placement="right">
        <div
          className="rail-entry"
          role="button"
          tabIndex={0}
          aria-label="切换主题"
          onClick={toggleTheme}
          onKeyDown={onKeys(toggleTheme)}
        >
          {tv.icon}
          <span className="rail-label">{tv.label}</span>
        </div>
      </Tooltip>
      <RailEntry entry={SETTINGS} active={isActive(pathname, SETTINGS.activeOn)} onGo={() => navigate(SETTINGS.to)} />
    </nav>
  );
}
