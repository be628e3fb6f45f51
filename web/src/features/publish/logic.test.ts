import { describe, expect, it } from 'vitest';
import { DEFAULT_AUTHOR_SITES, PLATFORMS, authorSiteVariable, authorSites, modelBadgeStyle } from './logic';

describe('model badge', () => {
  const brand = { color: 'var(--brand)', background: 'rgba(45,212,191,.14)' };
  const indigo = { color: '#818cf8', background: 'rgba(129,140,248,.16)' };
  it.each([
    ['番茄小说', brand],
    ['起点中文网', indigo],
    ['晋江文学城', indigo],
    ['七猫小说', brand],
    ['飞卢小说', indigo],
    ['掌阅 / QQ阅读', indigo],
  ])('%s', (name, style) => {
    const p = PLATFORMS.find((x) => x.name === name)!;
    expect(modelBadgeStyle(p.model)).toEqual(style);
  });

  it('looks for 免费 anywhere in the model text', () => {
    expect(modelBadgeStyle('付费 + 限免')).toEqual(indigo);
    expect(modelBadgeStyle('付费转免费')).toEqual(brand);
  });
});

describe('author-site addresses', () => {
  it('every platform has its own key, variable and an outside address by default', () => {
    const keys = PLATFORMS.map((p) => p.key);
    expect(new Set(keys).size).toBe(6);
    expect(Object.keys(DEFAULT_AUTHOR_SITES).sort()).toEqual([...keys].sort());
    expect(authorSiteVariable('jjwxc')).toBe('VITE_AUTHOR_SITE_JJWXC');
    for (const url of Object.values(authorSites({}))) expect(url).toMatch(/^https:\/\/[^/\s]+\//);
  });

  it('the build names one platform without touching the others, and the address stays as given', () => {
    const sites = authorSites({
      VITE_AUTHOR_SITE_QIMAO: 'https://writer.example/qimao?from=scrivane#top',
      VITE_AUTHOR_SITE_FANQIE: '',
      VITE_AUTHOR_SITE_FALOO: '   ',
      VITE_AUTHOR_SITE_QIDIAN: 42,
      VITE_AUTHOR_SITE_fanqie: 'https://lower.example/',
    });
    expect(sites).toEqual({ ...DEFAULT_AUTHOR_SITES, qimao: 'https://writer.example/qimao?from=scrivane#top' });
  });
});
