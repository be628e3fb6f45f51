import { Alert, Button, Table, Tag } from 'antd';
import type { CustomTerm } from '../../../../api/types';
import { severityLabel } from '../../logic';
import { confirmClearLexicon, loadEntries } from '../actions';
import { overlapLine, type LexiconEvent, type LexiconState } from '../logic';

interface Props {
  s: LexiconState;
  dispatch(e: LexiconEvent): void;
  onChanged(): void;
}

/** The writer's own terms: how many, from where, their entries on request, and 清除. */
export function CustomLexicon({ s, dispatch, onChanged }: Props) {
  const empty = !s.summary || s.summary.count === 0;
  const overlap = s.summary ? overlapLine(s.summary) : null;
  return (
    <>
      <div className="cp-lex-head">
        <h4>自定义词库</h4>
        {s.summary ? <Tag>{s.summary.count > 0 ? `${s.summary.count} 个词` : '还没有导入'}</Tag> : null}
        <span className="cp-row-end">
          <Button size="small" loading={s.loadingEntries} disabled={empty} onClick={() => void loadEntries(dispatch)}>
            查看词条
          </Button>
          <Button size="small" danger disabled={empty} onClick={() => confirmClearLexicon(s.summary?.count ?? 0, dispatch, onChanged)}>
            清除
          </Button>
        </span>
      </div>
      <p className="cp-muted">
        自定义词只是你自己的提示词，来源由你负责：本应用不核实它们是否有法律依据，命中后的依据显示为「用户自定义词库：你填的来源备注」。
        词按字面匹配，不是正则（含 .* ( [ 的词就是普通文字）。
        与内置词同名的自定义词以内置词条为准（严重度、依据、边界规则都按内置），导入时会跳过；只在严格语境检查的内置词（如「治愈」「治疗」）例外：
        平时按你设的严重度提示，严格语境下以内置词条为准。
      </p>
      {s.summaryError ? <Alert type="error" showIcon title={s.summaryError} /> : null}
      {s.summary && s.summary.count > 0 ? (
        <p>
          来源备注：{s.summary.source || '未注明来源'}；导入时间：{s.summary.imported_at || '—'}
        </p>
      ) : null}
      {overlap ? <p>{overlap}</p> : null}
      {s.entries !== null ? (
        s.entries.length > 0 ? (
          <Table<CustomTerm>
            size="small"
            rowKey={(e) => e.term}
            dataSource={s.entries}
            pagination={{ pageSize: 10 }}
            columns={[
              { title: '词', dataIndex: 'term' },
              { title: '分类', dataIndex: 'category', width: 90 },
              { title: '严重度', dataIndex: 'severity', width: 70, render: (s: string) => severityLabel(s) },
              { title: '备注', dataIndex: 'note' },
            ]}
          />
        ) : (
          <p className="cp-muted">自定义词库是空的。</p>
        )
      ) : null}

    </>
  );
}
