import { useState } from 'react';
import { Button, Typography } from 'antd';
import { DownloadOutlined, PlayCircleOutlined } from '@ant-design/icons';
import { platform } from '../../../../api/platform';
import { StatusTag } from '../../shared/StatusTag';
import { exportChapterFilm } from '../actions';
import type { ChapterFilm } from './useChapterFilm';

/** The list layout's "本章成片": the latest film task, its preview and export. */
export function FilmStrip({ chapterId, film }: { chapterId: number; film: ChapterFilm }) {
  const [open, setOpen] = useState(false);
  const t = film.task;
  if (!t) return null;
  const done = t.status === 'done';
  return (
    <div className="surface sb-film-strip" data-testid="film-strip">
      <div className="sb-film-strip-row">
        <Typography.Text strong>本章成片</Typography.Text>
        <StatusTag status={t.status} />
        {t.status === 'failed' && t.error ? (
          <Typography.Text type="danger" className="sb-film-error">
            {t.error}
          </Typography.Text>
        ) : null}
        <span style={{ flex: 1 }} />
        {done && film.src ? (
          <Button size="small" icon={<PlayCircleOutlined />} onClick={() => setOpen((v) => !v)}>
            {open ? '收起预览' : '预览'}
          </Button>
        ) : null}
        {done && platform.hasFileDialogs() ? (
          <Button size="small" icon={<DownloadOutlined />} onClick={() => void exportChapterFilm(chapterId, '本章成片.mp4')}>
            导出
          </Button>
        ) : null}
      </div>
      {open && done && film.src ? (
        <video key={film.src} src={film.src} controls preload="metadata" className="sb-film-player" data-testid="film-player" />
      ) : null}
    </div>
  );
}
