// Subtitle burning of the chapter film: the switch is remembered per content
// type, the style for all works.
import { useCallback, useEffect, useState } from 'react';
import { Alert, Select, Space, Switch, Tooltip, Typography } from 'antd';
import { QuestionCircleOutlined } from '@ant-design/icons';
import type { FilmSubtitleOptions } from '../../../../api/types';
import { readSubtitles, storeSubtitleBurn, storeSubtitleStyle } from '../actions';
import type { SubtitleControlProps } from '../../../../slots/storyboard';
import { subtitleNote, subtitleWarnings } from '../logic';

export function SubtitleControl({ projectId }: SubtitleControlProps) {
  const [opts, setOpts] = useState<FilmSubtitleOptions | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const load = useCallback(async () => {
    const r = await readSubtitles(projectId);
    if ('options' in r) {
      setOpts(r.options);
      setError(null);
      return r.options;
    }
    setError(r.error);
    return null;
  }, [projectId]);

  useEffect(() => {
    setOpts(null);
    void load();
  }, [load]);

  const toggle = async (on: boolean) => {
    if (!opts) return;
    const before = opts;
    setOpts({ ...opts, burn: on });
    setBusy(true);
    if (!(await storeSubtitleBurn(before, on))) {
      setOpts(before);
      setBusy(false);
      return;
    }
    // The font and filter state is only checked while burning.
    await load();
    setBusy(false);
  };

  const chooseStyle = async (style: string) => {
    if (!opts) return;
    const before = opts.style;
    setOpts({ ...opts, style });
    if (!(await storeSubtitleStyle(opts, style))) setOpts((o) => (o ? { ...o, style: before } : o));
  };

  if (!opts) {
    return error ? (
      <Typography.Text type="danger" data-testid="film-subtitles">
        {error}
      </Typography.Text>
    ) : null;
  }
  const warnings = subtitleWarnings(opts);
  return (
    <div className="film-subtitles" data-testid="film-subtitles">
      <Space size={6} wrap>
        <Tooltip title="把每镜的对白（没有对白时用旁白）作为字幕烧进成片画面。开关按作品类型分别记住；样式对所有作品生效。">
          <Typography.Text>
            烧录字幕 <QuestionCircleOutlined />
          </Typography.Text>
        </Tooltip>
        <Switch size="small" checked={opts.burn} loading={busy} onChange={(v) => void toggle(v)} aria-label="烧录字幕" />
        <Select
          size="small"
          style={{ width: 170 }}
          disabled={!opts.burn}
          value={opts.style}
          options={opts.styles.map((s) => ({ value: s.value, label: s.label }))}
          onChange={(v: string) => void chooseStyle(v)}
          aria-label="字幕样式"
        />
      </Space>
      <Typography.Paragraph type="secondary" style={{ fontSize: 12, margin: '4px 0 0' }}>
        {subtitleNote(opts)}
      </Typography.Paragraph>
      {warnings.map((w) => (
        <Alert key={w} type="warning" showIcon style={{ marginTop: 6 }} title={w} />
      ))}
    </div>
  );
}
