import { Alert, Button, Input, Radio, Table, Tag } from 'antd';
import type { ProductPoint, ProductScriptPreview } from '../../../../api/types';
import { artifactSentence, SCRIPT_NOTICE } from '../../logic';
import type { ScriptMode } from '../logic';

interface Props {
  data: ProductScriptPreview;
  points: readonly ProductPoint[];
  mode: ScriptMode;
  replacing: boolean;
  onMode(mode: ScriptMode): void;
  onCopy(): void;
}

/** The shots a generation would add, the narration draft and how they go into the chapter. */
export function ScriptPreview({ data, points, mode, replacing, onMode, onCopy }: Props) {
  const existingShots = data.existing.shots;
  const pointText = (id: number | null | undefined) => (id == null ? null : points.find((p) => p.id === id)?.text ?? null);
  return (
    <div className="pd-script-result" data-testid="script-preview-result">
      <Alert type="warning" showIcon message={`${SCRIPT_NOTICE}。下表是将要生成的 ${data.shots.length} 个镜头，生成后都能直接编辑。`} />
      <Table
        size="small"
        pagination={false}
        scroll={{ y: 240 }}
        rowKey={(_, i) => String(i)}
        dataSource={data.shots.map((s, i) => ({ ...s, n: i + 1 }))}
        columns={[
          { title: '#', dataIndex: 'n', width: 44 },
          { title: '景别', dataIndex: 'shot_type', width: 60 },
          { title: '画面类型', dataIndex: 'visual_kind', width: 84, render: (v: string | undefined) => (v ? <Tag>{v}</Tag> : '—') },
          { title: '口播', dataIndex: 'narration' },
          { title: '关联卖点', dataIndex: 'point_id', width: 150, render: (id: number | null | undefined) => pointText(id) ?? '—' },
        ]}
      />
      <div className="pd-script-head pd-script-points-head">
        <span>章节口播稿草稿（只展示 + 复制，不会写入章节正文）</span>
        <Button size="small" onClick={onCopy}>
          复制
        </Button>
      </div>
      <Input.TextArea readOnly autoSize={{ minRows: 2, maxRows: 6 }} value={data.narration_draft} />
      <div className="pd-script-mode">
        <span>本章现有 {existingShots} 个分镜</span>
        <Radio.Group value={mode} onChange={(e) => onMode(e.target.value as ScriptMode)}>
          <Radio value="append">追加到末尾</Radio>
          <Radio value="replace" disabled={existingShots === 0}>
            替换本章分镜
          </Radio>
        </Radio.Group>
      </div>
      {replacing ? <div className="pd-muted">{artifactSentence(data.existing) || '替换前会再确认一次'}</div> : null}
    </div>
  );
}
