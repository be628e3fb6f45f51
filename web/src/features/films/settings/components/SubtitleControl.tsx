// Subtitle burning of the chapter film: the switch is remembered per content
// type, the style for all works.
import { useCallback, useEffect, useReducer } from 'react';
import { Alert, Select, Space, Switch, Tooltip, Typography } from 'antd';
import { QuestionCircleOutlined } from '@ant-design/icons';
import { readSubtitles, storeSubtitleBurn, storeSubtitleStyle } from '../actions';
import type { SubtitleControlProps } from '../../../../slots/storyboard';
import { initialSubtitles, subtitleNote, subtitleReducer, subtitleWarnings } from '../logic';

export function SubtitleControl({ projectId }: SubtitleControlProps) {
  const [{ opts, error, busy }, dispatch] = useReducer(subtitleReducer, undefined, initialSubtitles);

  const load = useCallback(async () => {
    const r = await readSubtitles(projectId);
    if ('options' in r) {
      dispatch({ type: 'options', opts: r.options });
      return r.options;
    }
    dispatch({ type: 'set', fields: { error: r.error } });
    return null;
  }, [projectId]);

  useEffect(() => {
    dispatch({ type: 'reset' });
    void load();
  }, [load]);

  const toggle = async (on: boolean) => {
    if (!opts) return;
    const before = opts;
    dispatch({ type: 'patch', patch: { burn: on } });
    dispatch({ type: 'set', fields: { busy: true } });
    if (!(await storeSubtitleBurn(before, on))) {
      dispatch({ type: 'options', opts: before });
      dispatch({ type: 'set', fields: { busy: false } });
      return;
    }
    // The font and filter state is only checked while burning.
    await load();
    dispatch({ type: 'set', fields: { busy: false } });
  };

  const chooseStyle = async (style: string) => {
    if (!opts) return;
    const before = opts.style;
    dispatch({ type: 'patch', patch: { style } });
    if (!(await storeSubtitleStyle(opts, style))) dispatch({ type: 'patch', patch: { style: before } });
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
