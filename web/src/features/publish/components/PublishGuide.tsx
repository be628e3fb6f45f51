import { Alert, Button, Tag, Tooltip } from 'antd';
import { ExportOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { platform } from '../../../api/platform';
import { contentType, isNotNovel } from '../../../api/contentTypes';
import { feedback } from '../../../lib/feedback';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { useViewStore } from '../../../store/view';
import { openChapterWithoutShots } from '../actions';
import { EXPORT_ROUTE, PACK_NEEDS_SHOTS, PLATFORMS, SUBMIT_STEPS, TEXTS, TO_PUBLISH_PACK, authorSites, modelBadgeStyle, videoWorkNotice, type Platform } from '../logic';
import './publish.css';

// Read once: the addresses are fixed when the page is built.
const SITES = authorSites(import.meta.env);

function PlatformCard({ p }: { p: Platform }) {
  return (
    <div className="pub-card" data-testid="publish-platform" data-platform={p.key}>
      <div className="pub-card-head">
        <span className="pub-card-name">{p.name}</span>
        <span className="pub-badge" style={modelBadgeStyle(p.model)}>
          {p.model}
        </span>
      </div>
      <div className="pub-tags">
        <Tag>{p.audience}</Tag>
        <Tag>{p.pay}</Tag>
      </div>
      <div className="pub-note">{p.note}</div>
      <Tooltip title={TEXTS.authorSiteTip}>
        <button type="button" className="link-button pub-site" onClick={() => platform.openUrl(SITES[p.key])}>
          {TEXTS.authorSite} <ExportOutlined />
        </button>
      </Tooltip>
    </div>
  );
}

/** "/publish": where to publish a finished novel, and how. */
export function PublishGuide() {
  const navigate = useNavigate();
  const toExport = () => navigate(EXPORT_ROUTE);
  const work = useCurrentWorkStore((s) => s.currentProject);
  const toStoryboard = () => {
    useViewStore.getState().setEditorView('storyboard');
    navigate('/workspace');
    // Landing on a greyed export says why.
    void openChapterWithoutShots().then((none) => none && feedback().message.warning(PACK_NEEDS_SHOTS, 8));
  };
  return (
    <div className="pub-page" data-testid="publish-page">
      <header className="pub-header">
        <h2>{TEXTS.heading}</h2>
        <div className="pub-caption">{TEXTS.caption}</div>
      </header>

      {work && isNotNovel(work.content_type) ? (
        <Alert
          className="pub-video-work"
          type="info"
          showIcon
          data-testid="publish-video-work"
          title={videoWorkNotice(work.title, contentType(work.content_type).label)}
          action={
            <Button size="small" type="primary" onClick={toStoryboard}>
              {TO_PUBLISH_PACK}
            </Button>
          }
        />
      ) : null}

      <div className="pub-warning">
        <b>{TEXTS.warningLead}</b>
        {TEXTS.warning}
      </div>

      <section aria-label={TEXTS.platformsHeading}>
        <h3 className="pub-section">
          {TEXTS.platformsHeading}
          <span className="pub-muted">{TEXTS.platformsNote}</span>
        </h3>
        <div className="pub-grid">
          {PLATFORMS.map((p) => (
            <PlatformCard key={p.key} p={p} />
          ))}
        </div>
      </section>

      <section aria-label={TEXTS.stepsHeading}>
        <h3 className="pub-section">{TEXTS.stepsHeading}</h3>
        <ol className="pub-steps">
          {SUBMIT_STEPS.map((s, i) => (
            <li key={s.title} className="pub-step" data-testid="publish-step">
              <span className="pub-step-no">{i + 1}</span>
              <div className="pub-step-body">
                <div className="pub-step-title">{s.title}</div>
                <div className="pub-step-text">
                  {s.text}
                  {s.toExport ? (
                    <button type="button" className="link-button pub-step-link" onClick={toExport}>
                      {TEXTS.toExport}
                    </button>
                  ) : null}
                </div>
              </div>
            </li>
          ))}
        </ol>
      </section>

      <div className="pub-closing">
        <span>{TEXTS.closing}</span>
        <button type="button" className="link-button" onClick={toExport}>
          {TEXTS.closingLink}
        </button>
      </div>
    </div>
  );
}
