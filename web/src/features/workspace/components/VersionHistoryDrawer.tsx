import { useCallback, useEffect, useReducer } from 'react';
import { App, Button, Drawer, Empty, Spin } from 'antd';
import { DeleteOutlined } from '@ant-design/icons';
import { confirmDeleteVersion, confirmRestore, listVersions, readVersion, snapshotNow } from '../actions';
import { errorText } from '../../../api/errors';
import { useEditorValue } from './ChapterEditor';
import { VirtualList } from '../../../components/VirtualList';
import type { ChapterEditorModel } from '../model';
import type { ChapterVersion, ChapterVersionMeta } from '../../../api/types';
import { INITIAL_VERSIONS, versionTag, versionsReducer } from '../logic';
import { useLatestRequest } from '../../../hooks/useLatestRequest';

interface Props {
  open: boolean;
  onClose(): void;
  model: ChapterEditorModel;
}

// The height each card keeps in the list, its gap included (see workspace.css).
const CARD_HEIGHT = 70;

/** The editor's text beside the chosen version; only this pane follows the typing. */
function CurrentText({ model }: { model: ChapterEditorModel }) {
  const body = useEditorValue(model, (s) => s.body);
  return <pre className="version-pane">{body ? body : '（空）'}</pre>;
}

/** The open chapter's versions: compare one with the current text, restore or delete it. */
export function VersionHistoryDrawer({ open, onClose, model }: Props) {
  const { message } = App.useApp();
  const chapterId = useEditorValue(model, (s) => s.chapterId);
  const [state, dispatch] = useReducer(versionsReducer<ChapterVersionMeta, ChapterVersion>, INITIAL_VERSIONS);
  const { list, loading, selected, snapshotting } = state;
  const latest = useLatestRequest();

  const load = useCallback(() => {
    if (chapterId === null) return;
    dispatch({ type: 'set', fields: { loading: true } });
    latest(
      listVersions(chapterId),
      (l) => dispatch({ type: 'loaded', list: l }),
      (e) => {
        dispatch({ type: 'loaded' });
        message.error(errorText(e));
      },
    );
  }, [chapterId, message, latest]);

  useEffect(() => {
    if (!open) return;
    dispatch({ type: 'opened' });
    load();
  }, [open, load]);

  const snapshot = async () => {
    if (chapterId === null) return;
    dispatch({ type: 'set', fields: { snapshotting: true } });
    // The version holds what the editor shows, so pending edits are saved first.
    if (await snapshotNow(chapterId, () => model.flush())) load();
    dispatch({ type: 'set', fields: { snapshotting: false } });
  };

  const pick = async (v: ChapterVersionMeta) => {
    const full = await readVersion(v.id);
    if (full) dispatch({ type: 'set', fields: { selected: full } });
  };

  const restore = (v: ChapterVersion) =>
    confirmRestore(
      v.id,
      () => model.flush(),
      async () => {
        await model.reload();
        dispatch({ type: 'set', fields: { selected: null } });
        load();
      },
    );

  const remove = (v: ChapterVersionMeta) =>
    confirmDeleteVersion(v.id, () => {
      dispatch({ type: 'deleted', id: v.id });
      load();
    });

  return (
    <Drawer
      open={open}
      onClose={onClose}
      title="历史版本"
      placement="right"
      size={760}
      extra={
        <Button size="small" loading={snapshotting} onClick={snapshot}>
          存为版本
        </Button>
      }
      styles={{ body: { padding: 0, display: 'flex', overflow: 'hidden' } }}
    >
      <div className="versions-list" data-testid="version-list">
        <Spin spinning={loading} wrapperClassName="versions-spin">
          {list.length === 0 && !loading ? (
            <div className="versions-empty">
              <div>还没有版本</div>
              <div>点右上「存为版本」存档</div>
            </div>
          ) : (
            <VirtualList
              className="versions-scroll"
              aria-label="历史版本"
              count={list.length}
              itemHeight={CARD_HEIGHT}
              itemKey={(i) => list[i].id}
              onActivate={(i) => void pick(list[i])}
              renderItem={(i, active) => {
                const v = list[i];
                const tag = versionTag(v.source);
                return (
                  <div
                    className={`version-card${selected?.id === v.id ? ' selected' : ''}${active ? ' active' : ''}`}
                    data-testid="version-card"
                    data-source={v.source}
                    onClick={() => pick(v)}
                  >
                    <div className="version-head">
                      <span className="version-tag" style={{ color: tag.color, borderColor: tag.color }}>
                        {tag.label}
                      </span>
                      <span className="version-words">{v.word_count} 字</span>
                      <Button
                        type="text"
                        size="small"
                        danger
                        aria-label="删除此版本"
                        icon={<DeleteOutlined />}
                        onClick={(e) => {
                          e.stopPropagation();
                          remove(v);
                        }}
                      />
                    </div>
                    <div className="version-time">{v.created_at}</div>
                  </div>
                );
              }}
            />
          )}
        </Spin>
      </div>
      <div className="versions-detail">
        {selected ? (
          <>
            <div className="versions-bar">
              <span>左：选中版本（{selected.word_count} 字）· 右：当前正文</span>
              <Button type="primary" size="small" onClick={() => restore(selected)}>
                回滚到此版本
              </Button>
            </div>
            <div className="versions-panes">
              <pre className="version-pane" data-testid="version-content">
                {selected.content ? selected.content : '（空）'}
              </pre>
              <CurrentText model={model} />
            </div>
          </>
        ) : (
          <Empty className="versions-none" description="选择左侧版本查看 / 对比 / 回滚" />
        )}
      </div>
    </Drawer>
  );
}
