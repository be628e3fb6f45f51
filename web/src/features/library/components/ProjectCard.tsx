import { useEffect, useState } from 'react';
import { Dropdown, type MenuProps } from 'antd';
import { BookOutlined } from '@ant-design/icons';
import { readCover } from '../actions';
import type { Project } from '../../../api/types';
import { isFree } from '../../../api/contentTypes';
import { features } from '../../../lib/features';
import { relativeTime } from '../../../lib/format';
import { footerLeft, placeholderGradient, statusClass } from '../logic';

export type CardAction = 'open' | 'bible' | 'edit' | 'export' | 'delete';

const MENU: MenuProps['items'] = [
  { key: 'open', label: '打开写作' },
  { key: 'bible', label: '设定集' },
  { key: 'edit', label: '编辑信息' },
  ...(features.importExport ? [{ key: 'export', label: '导出' }] : []),
  { type: 'divider' },
  { key: 'delete', label: '删除', danger: true },
];

/** A work's cover as a data URL, or null for the placeholder. */
export function useCover(project: Pick<Project, 'id' | 'cover_path'> | null, version: unknown = null): string | null {
  const [src, setSrc] = useState<string | null>(null);
  const id = project?.id;
  const path = project?.cover_path;
  useEffect(() => {
    setSrc(null);
    if (!id || !path) return;
    let gone = false;
    readCover(id).then(
      (url) => !gone && setSrc(url),
      () => {},
    );
    return () => {
      gone = true;
    };
  }, [id, path, version]);
  return src;
}

/** `onPress`: the primary button went down on the card, a moment before its click. */
export function ProjectCard({ project, onAction, onPress }: { project: Project; onAction(a: CardAction): void; onPress?(): void }) {
  const cover = useCover(project, project.updated_at);
  const free = isFree(project.content_type);
  const left = footerLeft(project);
  return (
    <Dropdown trigger={['contextMenu']} menu={{ items: MENU, onClick: ({ key }) => onAction(key as CardAction) }}>
      <div
        className="work-card"
        data-testid="work-card"
        data-project-id={project.id}
        onPointerDown={(e) => e.button === 0 && onPress?.()}
        onClick={() => onAction('open')}
      >
        <div className="work-card-body">
          <div className="work-cover" style={cover ? undefined : { background: placeholderGradient(project.id) }}>
            {cover ? <img src={cover} alt="" /> : <BookOutlined />}
          </div>
          <div className="work-info">
            <div className="work-title-row">
              <span className="work-title">{project.title}</span>
              <span className={`chip ${statusClass(project.status)}`}>{project.status}</span>
              {free ? <span className="chip free">自由创作</span> : null}
            </div>
            <div className="work-summary">{project.summary ? project.summary : '暂无简介'}</div>
          </div>
        </div>
        <div className="work-footer">
          <span className={left.toWrite ? 'to-write' : undefined}>{left.text}</span>
          <span>{relativeTime(project.updated_at)}</span>
        </div>
      </div>
    </Dropdown>
  );
}
