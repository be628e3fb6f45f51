import { useCallback, useEffect, useReducer } from 'react';
import { App, Button, Drawer, Empty, Popconfirm, Tag } from 'antd';
import { binAction, deletedWorks } from '../actions';
import { errorText } from '../../../api/errors';
import type { Project } from '../../../api/types';
import { fieldsReducer } from '../../../lib/fields';
import type { Bin } from '../logic';

interface Props {
  open: boolean;
  onClose(): void;
  /** The shelf needs a reload. */
  onChanged(): void;
}

export function RecycleBin({ open, onClose, onChanged }: Props) {
  const { message } = App.useApp();
  const [bin, dispatch] = useReducer(fieldsReducer<Bin<Project>>, { items: [], busyId: null });
  const { items, busyId } = bin;

  const load = useCallback(() => {
    deletedWorks().then(
      (list) => dispatch({ type: 'set', fields: { items: list } }),
      (e) => message.error(errorText(e)),
    );
  }, [message]);

  useEffect(() => {
    if (open) load();
  }, [open, load]);

  const act = async (p: Project, kind: 'restore' | 'purge') => {
    dispatch({ type: 'set', fields: { busyId: p.id } });
    if (await binAction(p, kind)) {
      load();
      onChanged();
    }
    dispatch({ type: 'set', fields: { busyId: null } });
  };

  return (
    <Drawer open={open} onClose={onClose} title="回收站" placement="right" size={420}>
      <p className="note">
        已删除的作品在此恢复或永久删除。永久删除<b>不可恢复</b>，会一并清除其章节、设定、分镜与媒体任务。
      </p>
      {items.length === 0 ? (
        <Empty description="回收站是空的" />
      ) : (
        items.map((p) => (
          <div key={p.id} className="bin-item" data-testid="bin-item">
            <div className="bin-item-head">
              <span>{p.title}</span>
              {p.genre ? <Tag>{p.genre}</Tag> : null}
            </div>
            <div className="bin-item-meta">
              {p.chapter_count ?? 0} 章 · {p.word_count ?? 0} 字
            </div>
            <div style={{ display: 'flex', gap: 8 }}>
              <Button
                size="small"
                loading={busyId === p.id}
                onClick={() => act(p, 'restore')}
              >
                恢复
              </Button>
              <Popconfirm
                title="永久删除？"
                description="不可恢复，将一并清除该作品的全部章节/设定/分镜/媒体任务。"
                okText="永久删除"
                okButtonProps={{ danger: true }}
                cancelText="取消"
                onConfirm={() => act(p, 'purge')}
              >
                <Button size="small" danger loading={busyId === p.id}>
                  永久删除
                </Button>
              </Popconfirm>
            </div>
          </div>
        ))
      )}
    </Drawer>
  );
}
