import { useEffect, useReducer, useRef } from 'react';
import { Alert, Button, Checkbox, Input, InputNumber, Modal, Select, Space, Table, Tag, Typography } from 'antd';
import type { VariantExportItem, VariantFilmStatus } from '../../../../api/types';
import { coverChoices, pickExportFolder, planExport, runExport } from '../actions';
import { exportReducer, initialExport } from '../logic';

const NOTE =
  '文件名按「作品_章_变体名」，非法字符换成下划线；与已有文件重名时自动加 _2、_3…，不会覆盖任何文件。 发布清单（成片 + 封面 + 发布说明）仍只针对默认的本章成片。';

export interface ExportDialogProps {
  projectId: number;
  chapterId: number;
  /** The chosen variants that have a finished film. */
  rows: readonly VariantFilmStatus[];
  open: boolean;
  onClose(): void;
}

/** "导出变体成片": a folder, optional covers, the planned file names, then the copies. */
export function ExportDialog({ projectId, chapterId, rows, open, onClose }: ExportDialogProps) {
  const [s, dispatch] = useReducer(exportReducer, undefined, initialExport);
  const { dir, withCover, title, candidates, styles, style, atSecs, plan, planError, done, running } = s;
  const busy = useRef(false);

  const ids = rows.map((r) => r.variant.id);
  const idsKey = ids.join(',');
  const stale = rows.filter((r) => r.stale === true);

  useEffect(() => {
    let gone = false;
    void coverChoices(projectId, chapterId).then((o) => {
      if (!gone && o) dispatch({ type: 'cover choices', ...o });
    });
    return () => {
      gone = true;
    };
  }, [projectId, chapterId]);

  const request = (dryRun: boolean, dest: string) => ({
    project_id: projectId,
    chapter_id: chapterId,
    variant_ids: idsKey ? idsKey.split(',').map(Number) : [],
    dest_dir: dest,
    dry_run: dryRun,
    with_cover: withCover,
    cover_title: withCover ? title : null,
    cover_style: withCover ? (style ?? null) : null,
    cover_at_secs: withCover ? atSecs : null,
  });

  useEffect(() => {
    if (!dir) return;
    let gone = false;
    dispatch({ type: 'planning' });
    void planExport(request(true, dir)).then((r) => !gone && dispatch('items' in r ? { type: 'plan', items: r.items } : { type: 'plan error', error: r.error }));
    return () => {
      gone = true;
    };
    // The plan follows the folder, the variants and the cover choices when
    // covers are asked for: the cover options arriving late must not hide a
    // finished export's list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [dir, withCover, withCover ? title : '', withCover ? style : '', idsKey]);

  const chooseDir = async () => {
    const path = await pickExportFolder();
    if (path) dispatch({ type: 'set', fields: { dir: path } });
  };

  const exportNow = async () => {
    if (!dir || busy.current) return;
    busy.current = true;
    dispatch({ type: 'set', fields: { running: true } });
    const items = await runExport(request(false, dir));
    if (items) dispatch({ type: 'set', fields: { done: items } });
    busy.current = false;
    dispatch({ type: 'set', fields: { running: false } });
  };

  const shown = done ?? plan;
  return (
    <Modal title="导出变体成片" open={open} onCancel={onClose} width={720} maskClosable={false} destroyOnHidden footer={null}>
      <div data-testid="variant-export">
        <Alert type="info" showIcon title={NOTE} style={{ marginBottom: 12 }} />
        {stale.length > 0 ? (
          <Alert
            type="warning"
            showIcon
            style={{ marginBottom: 12 }}
            title={`${stale.length} 个变体的成片已过期（${stale.map((r) => r.variant.name).join('、')}），导出的是它们最近一次生成的版本；要最新的请先重渲`}
          />
        ) : null}
        <Space style={{ marginBottom: 12 }}>
          <Button onClick={() => void chooseDir()}>选择文件夹…</Button>
          <Typography.Text type={dir ? undefined : 'secondary'} data-testid="variant-export-dir">
            {dir ?? '未选择'}
          </Typography.Text>
        </Space>
        <div style={{ marginBottom: 12 }}>
          <Checkbox checked={withCover} onChange={(e) => dispatch({ type: 'set', fields: { withCover: e.target.checked } })}>
            同时导出各自封面（取各变体成片的一帧 + 标题）
          </Checkbox>
          {withCover ? (
            <Space wrap style={{ marginTop: 8, display: 'flex' }}>
              <Input style={{ width: 220 }} placeholder="标题（留空只出画面）" value={title} onChange={(e) => dispatch({ type: 'set', fields: { title: e.target.value } })} aria-label="封面标题" />
              {candidates.length > 1 ? (
                <Select
                  style={{ width: 200 }}
                  placeholder="候选标题"
                  value={null}
                  options={candidates.map((c) => ({ value: c, label: c }))}
                  onChange={(v: string) => dispatch({ type: 'set', fields: { title: v } })}
                  aria-label="候选标题"
                />
              ) : null}
              <Select style={{ width: 140 }} value={style} options={styles} onChange={(v: string) => dispatch({ type: 'set', fields: { style: v } })} aria-label="封面样式" />
              <span>取帧</span>
              <InputNumber min={0} step={0.5} placeholder="中点" value={atSecs} onChange={(v) => dispatch({ type: 'set', fields: { atSecs: typeof v === 'number' ? v : null } })} aria-label="取帧" />
              <span>秒（留空取成片中点）</span>
            </Space>
          ) : null}
        </div>
        {planError ? <Alert type="error" showIcon title={planError} style={{ marginBottom: 12 }} /> : null}
        <Table
          size="small"
          rowKey="variant_id"
          pagination={false}
          dataSource={shown}
          locale={{ emptyText: dir ? '—' : '未选择' }}
          columns={[
            { title: '变体', width: 160, dataIndex: 'variant_name' },
            {
              title: done ? '已导出' : '将导出为',
              render: (_, i: VariantExportItem) => (
                <div data-testid="variant-export-item">
                  {i.error ? (
                    <Typography.Text type="danger">{i.error}</Typography.Text>
                  ) : (
                    <>
                      <div>{i.film_name}</div>
                      {i.cover_name ? <div>{i.cover_name}</div> : null}
                    </>
                  )}
                </div>
              ),
            },
            { title: '', width: 80, render: (_, i: VariantExportItem) => (i.stale ? <Tag color="warning">已过期</Tag> : null) },
          ]}
        />
        <div style={{ marginTop: 12, textAlign: 'right' }}>
          <Button type="primary" loading={running} disabled={!dir || plan.length === 0} onClick={() => void exportNow()}>
            {done ? '再导出一份' : `导出 ${ids.length} 个`}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
