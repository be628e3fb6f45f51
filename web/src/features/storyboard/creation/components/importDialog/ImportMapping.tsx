// The column mapping of a table import: each header's field, or none.
import { Select, Typography } from 'antd';
import type { ImportPreview } from '../../logic';
import { SHOT_FIELDS } from '../../../shared/vocabulary';

export const IGNORE = '__ignore';
const MAPPABLE = SHOT_FIELDS.map((f) => ({ value: f.field as string, label: f.label }));

export function ImportMapping(props: { preview: ImportPreview; unmapped: boolean; onChange(header: string, field: string): void }) {
  return (
    <div className="sb-import-mapping">
      <Typography.Text>
        {props.unmapped
          ? '列映射：标黄的列没有匹配到字段，请手动指派（改动后立即重新解析，预览里的手工编辑会被重置）'
          : '列映射：改动后立即重新解析（预览里的手工编辑会被重置）'}
      </Typography.Text>
      <div className="sb-import-mapping-grid">
        {props.preview.mapping.map((m, i) => (
          <div key={`${i}-${m.header}`} className="sb-import-mapping-item">
            <span style={m.field ? undefined : { color: 'var(--warning)' }}>{`${m.header} →`}</span>
            <Select
              size="small"
              style={{ width: 120 }}
              value={m.field ?? IGNORE}
              showSearch={{ optionFilterProp: 'label' }}
              aria-label={`${m.header} 映射`}
              onChange={(v: string) => props.onChange(m.header, v)}
              options={[{ value: IGNORE, label: '忽略此列' }, ...MAPPABLE]}
            />
          </div>
        ))}
      </div>
    </div>
  );
}
