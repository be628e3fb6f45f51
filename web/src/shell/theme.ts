import { theme as antdTheme, type ThemeConfig } from 'antd';

export type ResolvedTheme = 'light' | 'dark';

const shared = {
  borderRadius: 6,
  borderRadiusSM: 3,
  borderRadiusLG: 8,
  fontSize: 13,
  controlHeight: 32,
  controlHeightSM: 24,
  controlHeightLG: 40,
};

const components = (tip: { bg: string; text: string }): ThemeConfig['components'] => ({
  Button: { borderRadius: 6 },
  Input: { borderRadius: 6 },
  Select: { borderRadius: 6 },
  Table: { borderRadius: 6 },
  Modal: { borderRadiusLG: 12 },
  Tooltip: { colorBgSpotlight: tip.bg, colorTextLightSolid: tip.text },
});

// zeroRuntime: the components' styles come from the library's static style
// sheet (main.tsx) instead of being generated at each page's first render;
// the theme still sets the variables those styles read.
export function themeConfig(t: ResolvedTheme): ThemeConfig {
  if (t === 'dark') {
    return {
      zeroRuntime: true,
      algorithm: antdTheme.darkAlgorithm,
      token: {
        ...shared,
        colorPrimary: '#2dd4bf',
        colorInfo: '#2dd4bf',
        colorSuccess: '#34d399',
        colorWarning: '#fbbf24',
        colorError: '#f87171',
        colorBgContainer: '#161b22',
        colorBgElevated: '#1c232c',
        colorBgLayout: '#0e1116',
        colorText: '#e6edf3',
        colorTextSecondary: '#9aa7b4',
        colorTextTertiary: '#5f6b78',
        colorBorder: '#232b35',
        colorBorderSecondary: '#1b222b',
      },
      components: components({ bg: '#1c232c', text: '#e6edf3' }),
    };
  }
  return {
    zeroRuntime: true,
    algorithm: antdTheme.defaultAlgorithm,
    token: {
      ...shared,
      colorPrimary: '#0d9488',
      colorInfo: '#0d9488',
      colorSuccess: '#16a34a',
      colorWarning: '#d97706',
      colorError: '#dc2626',
      colorBgContainer: '#ffffff',
      colorBgElevated: '#ffffff',
      colorBgLayout: '#f7f9f8',
      colorText: '#0f1f1d',
      colorTextSecondary: '#4b5a57',
      colorTextTertiary: '#8a9794',
      colorBorder: '#d7e0de',
      colorBorderSecondary: '#e6ecea',
    },
    components: components({ bg: '#ffffff', text: '#0f1f1d' }),
  };
}

/** The theme a preference stands for now. */
export function resolveTheme(pref: string, systemDark: boolean): ResolvedTheme {
  if (pref === 'dark') return 'dark';
  if (pref === 'system') return systemDark ? 'dark' : 'light';
  return 'light';
}
