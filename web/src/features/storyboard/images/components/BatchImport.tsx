// The flow both own-media batch imports share: pick several files, order them
// (natural file-name order by default) onto the chapter's shots, import, and
// report the files that did not land.
import { useMemo, useReducer, type CSSProperties, type ReactNode } from 'react';
import { Alert, Button, Checkbox, Modal, Space, Table, Tooltip, Typography, type AlertProps, type TableColumnsType } from 'antd';
import { reportFailure } from '../../../../api/errors';
import { platform, type DialogFilter } from '../../../../api/platform';
import type { StoryboardShot } from '../../../../api/types';
import { feedback } from '../../../../lib/feedback';
import { asImportResults, initialMediaBatch, mediaBatchReducer, naturalSort, type ImportResult, type MediaBatchState } from '../logic';

export interface BatchImportOptions {
  /** Shown instead of the file dialog when the chapter has no shots. */
  emptyWarning: string;
  filters: DialogFilter[];
  shotCount: number;
  /** Sends the ordered files; answers the import's per-file results. */
  importFiles(paths: string[]): Promise<unknown>;
  /** The success text for n files, when every file landed. */
  successText(n: number): string;
  onImported(): void;
  /** After new files were picked (a dialog resets what it derived from the last ones). */
  onPicked?(): void;
}

export interface BatchImport {
  start(): Promise<void>;
  picking: boolean;
  /** The picked files (null while no dialog is open). */
  files: string[] | null;
  close(): void;
  natural: boolean;
  setNatural(on: boolean): void;
  /** The files in the order they land on the shots. */
  ordered: string[];
  /** How many files land on a shot. */
  count: number;
  busy: boolean;
  run(): Promise<void>;
  /** Per-file results of the last import that did not fully land. */
  report: ImportResult[] | null;
  closeReport(): void;
}

export function useBatchImport(o: BatchImportOptions): BatchImport {
  const [{ picking, files, natural, busy, report }, dispatch] = useReducer(mediaBatchReducer, initialMediaBatch);
  // The files change only by a pick, which restores the natural order, or by closing.
  const set = (fields: Partial<Omit<MediaBatchState, 'files'>>) => dispatch({ type: 'set', fields });

  const start = async () => {
    if (o.shotCount === 0) {
      feedback().message.warning(o.emptyWarning);
      return;
    }
    set({ picking: true });
    await reportFailure(
      feedback().message,
      async () => {
        const picked = await platform.openDialog({ filters: o.filters, multiple: true });
        const list = Array.isArray(picked) ? picked : picked ? [picked] : [];
        if (list.length > 0) {
          o.onPicked?.();
          dispatch({ type: 'picked', files: list });
        }
      },
      () => set({ picking: false }),
    );
  };

  const ordered = useMemo(() => (files ? (natural ? naturalSort(files) : files) : []), [files, natural]);

  const run = async () => {
    set({ busy: true });
    await reportFailure(
      feedback().message,
      async () => {
        const results = asImportResults(await o.importFiles(ordered));
        if (results.length > 0 && results.every((r) => r.ok)) feedback().message.success(o.successText(results.length));
        else set({ report: results });
        dispatch({ type: 'close' });
        o.onImported();
      },
      () => set({ busy: false }),
    );
  };

  return {
    start,
    picking,
    files,
    close: () => dispatch({ type: 'close' }),
    natural,
    setNatural: (on) => set({ natural: on }),
    ordered,
    count: Math.min(ordered.length, o.shotCount),
    busy,
    run,
    report,
    closeReport: () => set({ report: null }),
  };
}

export interface BatchFileRow {
  i: number;
  path: string;
  shot: StoryboardShot | undefined;
}

/**
 * The files' table of both imports: the order, the base name (the whole path
 * as tooltip), the `columns` between, and the shot each file lands on
 * (`describe`d), or that it is left out.
 */
export function BatchFilesTable<R extends BatchFileRow>(props: {
  rows: R[];
  describe(shot: StoryboardShot): string;
  orderWidth: number;
  shotWidth: number;
  columns?: TableColumnsType<R>;
  rowClassName?(row: R): string;
}) {
  const { rows, describe } = props;
  return (
    <Table<R>
      size="small"
      rowKey="path"
      dataSource={rows}
      scroll={{ y: 360 }}
      rowClassName={props.rowClassName}
      pagination={rows.length > 20 ? { pageSize: 20, showSizeChanger: false } : false}
      columns={[
        { title: '序号', key: 'i', width: props.orderWidth, render: (_, r) => r.i + 1 },
        {
          title: '文件名',
          key: 'path',
          ellipsis: true,
          render: (_, r) => (
            <Tooltip title={r.path}>
              <span>{r.path.split(/[\\/]/).pop()}</span>
            </Tooltip>
          ),
        },
        ...(props.columns ?? []),
        {
          title: '将导入到的镜头',
          key: 'shot',
          width: props.shotWidth,
          render: (_, r) =>
            r.shot ? `镜 ${String(r.shot.shot_no ?? r.i + 1)} · ${describe(r.shot)}` : <span style={{ color: 'var(--danger)' }}>（无对应镜头，将被忽略）</span>,
        },
      ]}
    />
  );
}

/**
 * The import dialog of a batch: the alert over it, the natural-order switch
 * with what the order means (`hint`), the files' table as children, and the
 * import button that counts the files landing on a shot (`unit`: "张", "个").
 */
export function BatchImportModal(props: {
  batch: BatchImport;
  title: string;
  width: string;
  unit: string;
  alert: { type: AlertProps['type']; text: string };
  hint: string;
  hintStyle: CSSProperties;
  children: ReactNode;
}) {
  const b = props.batch;
  return (
    <Modal
      open={!!b.files}
      title={props.title}
      width={props.width}
      centered
      maskClosable={false}
      destroyOnHidden
      onCancel={b.close}
      footer={
        <Space>
          <Button onClick={b.close}>取消</Button>
          <Button type="primary" disabled={b.count === 0} loading={b.busy} onClick={() => void b.run()}>
            {`导入 ${b.count} ${props.unit}`}
          </Button>
        </Space>
      }
    >
      <Alert type={props.alert.type} showIcon message={props.alert.text} style={{ marginBottom: 12 }} />
      <Checkbox checked={b.natural} onChange={(e) => b.setNatural(e.target.checked)}>
        按文件名自然排序
      </Checkbox>
      <Typography.Paragraph type="secondary" style={props.hintStyle}>
        {props.hint}
      </Typography.Paragraph>
      {props.children}
    </Modal>
  );
}
