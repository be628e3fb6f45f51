// "导出作品": a work, a format and the platform options, written to a file
// the user places; the project package below it.
import { useReducer } from 'react';
import { App, Button, Checkbox, Select } from 'antd';
import { CheckOutlined } from '@ant-design/icons';
import type { Project } from '../../../api/types';
import { features } from '../../../lib/features';
import { exportWork } from '../actions';
import { EXPORT_FORMATS, EXPORT_OPTIONS, exportReducer, initialExport, type ExportFormat } from '../logic';
import { PackageExport } from './PackageParts';

function FormatChoice({ format, onChoose }: { format: ExportFormat; onChoose(f: ExportFormat): void }) {
  return (
    <div className="io-formats" role="radiogroup" aria-label="导出格式">
      {EXPORT_FORMATS.map((f) => (
        <div
          key={f.value}
          role="radio"
          aria-checked={format === f.value}
          tabIndex={0}
          className={`io-format${format === f.value ? ' io-format-on' : ''}`}
          onClick={() => onChoose(f.value)}
          onKeyDown={(e) => e.key === 'Enter' && onChoose(f.value)}
        >
          <div>
            <div className="io-format-label">{f.label}</div>
            <div className="io-hint">{f.desc}</div>
          </div>
          {format === f.value ? <CheckOutlined /> : null}
        </div>
      ))}
    </div>
  );
}

export function ExportCard({ works, exportId, onChoose }: { works: Project[]; exportId: number | null; onChoose: (id: number) => void }) {
  const { message } = App.useApp();
  const [s, dispatch] = useReducer(exportReducer, initialExport);
  const work = works.find((p) => p.id === exportId);

  const run = async () => {
    if (!work) return void message.warning('请选择作品');
    await exportWork({ work, format: s.format, options: s.options, started: () => dispatch({ type: 'set', fields: { exporting: true } }) });
    dispatch({ type: 'set', fields: { exporting: false } });
  };

  return (
    <section className="io-card" aria-label="导出作品">
      <h3>导出作品</h3>
      <div className="io-label">选择作品</div>
      <Select
        aria-label="选择作品"
        placeholder="选择要导出的作品"
        value={exportId ?? undefined}
        onChange={onChoose}
        options={works.map((p) => ({ value: p.id, label: `${p.title}（${p.chapter_count} 章）` }))}
        style={{ width: '100%' }}
      />
      <div className="io-label">导出格式</div>
      <FormatChoice format={s.format} onChoose={(format) => dispatch({ type: 'set', fields: { format } })} />
      {s.format !== 'zip' ? (
        <>
          <div className="io-label">平台适配（可选）</div>
          {EXPORT_OPTIONS.map((o) => (
            <div key={o.key}>
              <Checkbox checked={s.options[o.key]} onChange={(e) => dispatch({ type: 'option', key: o.key, on: e.target.checked })}>
                {o.label}
              </Checkbox>
            </div>
          ))}
        </>
      ) : null}
      <Button type="primary" block disabled={!work} loading={s.exporting} onClick={run}>
        导出
      </Button>
      {features.projectPackages ? <PackageExport work={work} /> : null}
    </section>
  );
}
