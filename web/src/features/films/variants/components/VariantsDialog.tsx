import { useMemo } from 'react';
import { Input, Modal, Tabs } from 'antd';
import type { VariantsDialogProps } from '../../../../slots/storyboard';
import { useFilmDurations, useMediaSrc } from '../durations';
import { charCount, cutChars, musicNames, NAME_MAX, type TabKey } from '../logic';
import { CompareTab } from './CompareTab';
import { CreateTab } from './CreateTab';
import { ExportDialog } from './ExportDialog';
import { QueueTab } from './QueueTab';
import { useVariantsDialog } from './useVariantsDialog';

/** The "成片变体" dialog: the render queue, batch creation and side-by-side comparison. */
export function VariantsDialog(props: VariantsDialogProps) {
  return (
    <Modal title="成片变体" open={props.open} onCancel={props.onClose} width={1160} maskClosable={false} destroyOnHidden footer={null}>
      {props.open ? <VariantsBody {...props} /> : null}
    </Modal>
  );
}

function VariantsBody({ projectId, chapterId, shots }: VariantsDialogProps) {
  const m = useVariantsDialog(projectId, chapterId, shots);
  const { s, dispatch } = m;
  const names = useMemo(() => musicNames(s.files), [s.files]);
  const styles = useMemo(() => s.subOptions?.styles ?? [], [s.subOptions]);
  const descCtx = useMemo(() => ({ shots, musicNames: names, styles }), [shots, names, styles]);
  const durations = useFilmDurations(s.rows.map((r) => r.latest_done?.result_path));
  const selectedWithFilm = s.rows.filter((r) => s.selected.includes(r.variant.id) && r.latest_done?.result_path);

  return (
    <div onMouseEnter={m.soon} data-testid="variants-dialog">
      <Tabs
        activeKey={s.tab}
        onChange={(k) => dispatch({ type: 'set', fields: { tab: k as TabKey } })}
        items={[
          { key: 'queue', label: `变体队列（${s.rows.length}）`, children: <QueueTab m={m} shots={shots} descCtx={descCtx} durations={durations} /> },
          {
            key: 'create',
            label: '批量新建',
            children: (
              <CreateTab
                projectId={projectId}
                chapterId={chapterId}
                shots={shots}
                rows={s.rows}
                files={s.files}
                musicNames={names}
                subOptions={s.subOptions}
                project={s.project}
                form={s.form}
                onForm={(form) => dispatch({ type: 'set', fields: { form } })}
                reloadFiles={m.loadFiles}
                onCreated={m.ops.created}
              />
            ),
          },
          {
            key: 'compare',
            label: '对比',
            children: (
              <CompareTab rows={s.rows} chosen={s.compareIds} onChosen={(ids) => dispatch({ type: 'compare', ids })} describeCtx={descCtx} durations={durations} />
            ),
          },
        ]}
      />
      <Modal
        title="改名"
        open={!!s.renaming}
        onCancel={() => dispatch({ type: 'set', fields: { renaming: null } })}
        onOk={() => void m.ops.saveName()}
        okText="保存"
        cancelText="取消"
        destroyOnHidden
        okButtonProps={{ disabled: !s.renaming?.name.trim() }}
      >
        <Input
          value={s.renaming?.name ?? ''}
          count={{ show: true, max: NAME_MAX, strategy: charCount, exceedFormatter: (v, { max }) => cutChars(v, max) }}
          autoFocus
          onChange={(e) => s.renaming && dispatch({ type: 'set', fields: { renaming: { ...s.renaming, name: e.target.value } } })}
          onPressEnter={() => void m.ops.saveName()}
        />
      </Modal>
      <Modal title={s.preview?.name} open={!!s.preview} onCancel={() => dispatch({ type: 'set', fields: { preview: null } })} footer={null} width={360} destroyOnHidden>
        {s.preview ? <PreviewPlayer path={s.preview.path} /> : null}
      </Modal>
      {s.exporting ? (
        <ExportDialog projectId={projectId} chapterId={chapterId} rows={selectedWithFilm} open={s.exporting} onClose={() => dispatch({ type: 'set', fields: { exporting: false } })} />
      ) : null}
    </div>
  );
}

function PreviewPlayer({ path }: { path: string }) {
  const src = useMediaSrc(path);
  return src ? <video src={src} controls autoPlay style={{ width: 300, aspectRatio: '9 / 16', background: '#000', display: 'block', margin: '0 auto' }} data-testid="variant-preview" /> : null;
}
