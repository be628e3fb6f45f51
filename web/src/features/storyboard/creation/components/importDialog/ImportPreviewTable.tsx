// The preview of "导入分镜" as an editable table: a row per shot draft, its
// warnings on the row, the rarer fields in the row's expansion.
import { Button, Input, Popconfirm, Select, Space, Table, Tooltip } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { DeleteOutlined, WarningOutlined } from '@ant-design/icons';
import type { ShotDraft } from '../../../../../api/types';
import { splitCharacters, warningsAreMild, type PreviewRow } from '../../logic';

type TextField = Exclude<keyof ShotDraft, 'characters' | 'point_id' | 'point_index' | 'shot_no' | 'order_index'>;

/** A text cell that keeps its value to itself until it loses focus. */
function CellText(props: { value: string; rows: number; onCommit(v: string): void; label: string }) {
  return (
    <Input.TextArea
      defaultValue={props.value}
      autoSize={{ minRows: 1, maxRows: props.rows }}
      variant="borderless"
      aria-label={props.label}
      onBlur={(e) => {
        if (e.target.value !== props.value) props.onCommit(e.target.value);
      }}
      style={{ padding: '2px 4px' }}
    />
  );
}

const EXPANDED_FIELDS: Array<[TextField, string]> = [
  ['visual_kind', '画面类型'],
  ['emotion', '情绪'],
  ['camera', '运镜'],
  ['angle', '机位'],
  ['composition', '构图'],
  ['lens', '焦段'],
  ['lighting', '光线'],
  ['speaker', '说话人'],
  ['negative_prompt', '反向提示词'],
];

export interface ImportPreviewTableProps {
  rows: PreviewRow[];
  warningsByRow: Map<number, string[]>;
  selected: string[];
  onSelect(keys: string[]): void;
  onEdit(key: string, field: keyof ShotDraft, value: unknown): void;
  onRemove(keys: string[]): void;
}

export function ImportPreviewTable({ rows, warningsByRow, selected, onSelect, onEdit, onRemove }: ImportPreviewTableProps) {
  const textColumn = (field: TextField, title: string, width: number, maxRows = 4) => ({
    title,
    key: field,
    width,
    render: (_: unknown, r: PreviewRow) => (
      <CellText value={(r.draft[field] as string | undefined) ?? ''} rows={maxRows} label={title} onCommit={(v) => onEdit(r.key, field, v)} />
    ),
  });

  const columns: ColumnsType<PreviewRow> = [
    {
      title: '#',
      key: 'no',
      width: 74,
      fixed: 'left',
      render: (_, r) => {
        const n = rows.indexOf(r) + 1;
        const ws = warningsByRow.get(r.index);
        return (
          <Space size={4}>
            <span>{n}</span>
            {ws ? (
              <Tooltip title={ws.map((w, i) => <div key={i}>{w}</div>)}>
                <WarningOutlined style={{ color: warningsAreMild(ws) ? 'var(--text-muted)' : 'var(--warning)' }} aria-label="行警告" />
              </Tooltip>
            ) : null}
          </Space>
        );
      },
    },
    textColumn('scene', '场景', 120),
    textColumn('shot_type', '景别', 84),
    {
      title: '角色',
      key: 'characters',
      width: 150,
      render: (_, r) => (
        <Select
          mode="tags"
          size="small"
          variant="borderless"
          style={{ width: '100%' }}
          value={r.draft.characters ?? []}
          tokenSeparators={[',', '，', '、']}
          open={false}
          suffixIcon={null}
          aria-label="角色"
          onChange={(v: string[]) => onEdit(r.key, 'characters', splitCharacters(v))}
        />
      ),
    },
    textColumn('action', '动作', 220),
    textColumn('dialogue', '对白', 180),
    textColumn('narration', '旁白', 180),
    textColumn('image_prompt', '画面提示词', 240, 6),
    textColumn('video_prompt', '视频提示词', 240, 6),
    textColumn('notes', '备注', 160),
    {
      title: '',
      key: 'delete',
      width: 48,
      fixed: 'right',
      render: (_, r) => (
        <Popconfirm title="删除这一行？" okText="删除" cancelText="取消" okButtonProps={{ danger: true }} onConfirm={() => onRemove([r.key])}>
          <Button type="text" size="small" danger icon={<DeleteOutlined />} aria-label="删除这一行" />
        </Popconfirm>
      ),
    },
  ];

  return (
    <Table<PreviewRow>
      size="small"
      rowKey="key"
      tableLayout="fixed"
      scroll={{ x: 1700 }}
      dataSource={rows}
      columns={columns}
      rowSelection={{ selectedRowKeys: selected, onChange: (keys) => onSelect(keys as string[]) }}
      rowClassName={(r) => {
        const ws = warningsByRow.get(r.index);
        return ws ? (warningsAreMild(ws) ? 'sb-row-mild' : 'sb-row-warn') : '';
      }}
      pagination={{ defaultPageSize: 20, pageSizeOptions: [20, 50], showSizeChanger: true, showTotal: (n) => `共 ${n} 镜` }}
      expandable={{
        expandedRowRender: (r) => (
          <div className="sb-import-more">
            {EXPANDED_FIELDS.map(([f, label]) => (
              <label key={f}>
                <span>{label}</span>
                <CellText value={(r.draft[f] as string | undefined) ?? ''} rows={4} label={label} onCommit={(v) => onEdit(r.key, f, v)} />
              </label>
            ))}
          </div>
        ),
      }}
    />
  );
}
