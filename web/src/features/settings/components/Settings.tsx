import { useCallback, useEffect, useRef, useState, type ComponentType } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { dragRegionHandlers } from '../../../components/WindowControls';
import { AboutSection } from './AboutSection';
import { activeSection } from '../logic';
import { ProvidersSection } from './ProvidersSection';
import { UsageSection } from './UsageSection';
import './settings.css';

type SectionKey = 'providers' | 'usage' | 'about';

// A section with a `Body` is only its title and that; the providers' section has more.
const SECTIONS: ReadonlyArray<{ key: SectionKey; title: string; Body?: ComponentType }> = [
  { key: 'providers', title: 'AI 供应商' },
  { key: 'usage', title: 'AI 用量', Body: UsageSection },
  { key: 'about', title: '关于', Body: AboutSection },
];
const PLAIN_SECTIONS = SECTIONS.flatMap(({ key, title, Body }) => (Body ? [{ key, title, Body }] : []));

const CLICK_PAUSE_MS = 600;
const FLASH_DELAY_MS = 200;
const FLASH_MS = 1800;

/** "/settings": AI providers, usage and the about section. */
export function Settings() {
  const location = useLocation();
  const navigate = useNavigate();
  const [active, setActive] = useState<SectionKey>('providers');
  const [flash, setFlash] = useState<string | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const sectionRefs = useRef<Partial<Record<SectionKey, HTMLElement | null>>>({});
  const groupRefs = useRef<Record<string, HTMLElement | null>>({});
  // Tracking is paused after a click on a section button and while a kind is shown.
  const pausedUntil = useRef(0);
  const flashing = useRef(false);
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);

  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const later = (ms: number, fn: () => void) => {
    timers.current.push(setTimeout(fn, ms));
  };

  const onScroll = useCallback(() => {
    const area = scrollRef.current;
    if (!area || flashing.current || Date.now() < pausedUntil.current) return;
    const top = area.getBoundingClientRect().top;
    const rects = SECTIONS.flatMap(({ key }) => {
      const el = sectionRefs.current[key];
      if (!el) return [];
      const r = el.getBoundingClientRect();
      return [{ key, top: r.top - top, bottom: r.bottom - top }];
    });
    const found = activeSection(rects, 0, area.clientHeight);
    if (found) setActive(found);
  }, []);

  const go = (key: SectionKey) => {
    pausedUntil.current = Date.now() + CLICK_PAUSE_MS;
    setActive(key);
    sectionRefs.current[key]?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  };

  // Arriving with {providerKind}: show that kind's providers and mark them for a moment.
  useEffect(() => {
    const state = location.state as { providerKind?: unknown } | null;
    if (!state || typeof state.providerKind !== 'string') return;
    const kind = state.providerKind;
    navigate(location.pathname, { replace: true, state: null });
    setActive('providers');
    flashing.current = true;
    later(FLASH_DELAY_MS, () => {
      const group = groupRefs.current[kind];
      const target = group ?? sectionRefs.current.providers;
      target?.scrollIntoView({ behavior: 'smooth', block: 'start' });
      setFlash(group ? kind : 'providers');
      later(FLASH_MS, () => {
        setFlash(null);
        flashing.current = false;
      });
    });
  }, [location, navigate]);

  const title = SECTIONS.find((s) => s.key === active)?.title ?? '';

  return (
    <div className="settings">
      <aside className="settings-nav">
        <div className="settings-nav-title" {...dragRegionHandlers()}>
          设置
        </div>
        {SECTIONS.map((s) => (
          <button
            key={s.key}
            type="button"
            className={`settings-nav-item${active === s.key ? ' active' : ''}`}
            onClick={() => go(s.key)}
          >
            {s.title}
          </button>
        ))}
      </aside>
      <div className="settings-main">
        <header className="settings-header" {...dragRegionHandlers()}>
          设置 · {title}
        </header>
        <div className="settings-scroll" ref={scrollRef} onScroll={onScroll}>
          <div className="settings-column">
            <section
              ref={(el) => {
                sectionRefs.current.providers = el;
              }}
              className={`settings-section${flash === 'providers' ? ' flash' : ''}`}
              data-section="providers"
            >
              <h3 className="settings-section-title">AI 供应商</h3>
              <ProvidersSection
                flashKind={flash}
                groupRef={(kind, el) => {
                  groupRefs.current[kind] = el;
                }}
              />
            </section>
            {PLAIN_SECTIONS.map(({ key, title: heading, Body }) => (
              <section
                key={key}
                ref={(el) => {
                  sectionRefs.current[key] = el;
                }}
                className="settings-section"
                data-section={key}
              >
                <h3 className="settings-section-title">{heading}</h3>
                <Body />
              </section>
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}
