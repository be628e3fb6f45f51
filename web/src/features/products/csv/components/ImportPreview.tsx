import { Alert, Table, Tag, Tooltip } from 'antd';
import type { ProductDraft } from '../../../../api/records';
import type { ProductCsvPreview } from '../../../../api/types';
import { importSummary, importWarningLine, sameNameNotice } from '../../logic';

/** What the import would add: the summary, the refused lines, the same-name warning and the products. */
export function ImportPreview({ preview, sameName }: { preview: ProductCsvPreview; sameName: ReadonlySet<number> }) {
  const found = preview.products.length > 0;
  return (
    <div className="pd-preview" data-testid="import-preview">
      <Alert type={found ? 'success' : 'warning'} showIcon message={importSummary(preview)} />
      {preview.warnings.length ? (
        <ul className="pd-warnings" data-testid="import-warnings">
          {preview.warnings.map((w, i) => (
            <li key={i}>{importWarningLine(w)}</li>
          ))}
        </ul>
      ) : null}
      {sameName.size ? (
        <Alert
          type="warning"
          showIcon
          data-testid="import-same-name"
          message={sameNameNotice(preview.products.filter((_, i) => sameName.has(i)).map((p) => p.name ?? ''))}
        />
      ) : null}
      <Table<ProductDraft & { key: number }>
        size="small"
        dataSource={preview.products.map((p, key) => ({ ...p, key }))}
        pagination={preview.products.length > 8 ? { pageSize: 8 } : false}
        columns={[
          {
            title: '商品',
            render: (_, p) => (
              <>
                {p.name}
                {sameName.has(p.key) ? (
                  <Tooltip title="商品库里已有同名商品；导入会另建一个新商品，不合并也不覆盖已有商品">
                    <Tag color="warning" style={{ marginLeft: 6 }}>
                      同名已存在
                    </Tag>
                  </Tooltip>
                ) : null}
              </>
            ),
          },
          { title: '品牌', dataIndex: 'brand' },
          { title: '品类', dataIndex: 'category' },
          { title: '风险', render: (_, p) => (p.risk_level === 'strict' ? '严格' : '普通') },
          { title: '卖点数', render: (_, p) => p.points?.length ?? 0 },
        ]}
      />
    </div>
  );
}
