import { useEffect, useState } from 'react';
import { Button, Spin } from 'antd';
import { ImportOutlined, PlusOutlined } from '@ant-design/icons';
import { useProviderStore } from '../../../store/provider';
import { reloadProviders } from '../actions';
import { AddProviderDialog } from './AddProviderDialog';
import { ImportDialog } from './ImportDialog';
import { KIND_LABELS, KINDS, type Kind } from '../logic';
import { NarratorDefaults } from './NarratorDefaults';
import { usePresets } from '../presets';
import { ProviderCard } from './ProviderCard';

interface Props {
  /** The kind whose group is outlined for a moment. */
  flashKind: string | null;
  groupRef: (kind: Kind, el: HTMLElement | null) => void;
}

export function ProvidersSection({ flashKind, groupRef }: Props) {
  const providers = useProviderStore((s) => s.providers);
  const [loading, setLoading] = useState(true);
  const [add, setAdd] = useState<{ open: boolean; kind: Kind; n: number }>({ open: false, kind: 'chat', n: 0 });
  const [importer, setImporter] = useState({ open: false, n: 0 });
  // Every dialog opening asks for the catalogue again when an earlier load failed.
  const presets = usePresets(add.n + importer.n);

  useEffect(() => {
    let gone = false;
    reloadProviders().finally(() => !gone && setLoading(false));
    return () => {
      gone = true;
    };
  }, []);

  return (
    <div className="providers">
      <p className="settings-intro">
        API Key 由后端加密后保存在本机，
        <span className="brand-text">不出本机、不入对话</span>
        ；前端只通过命令调用供应商，不直接连接它们。
      </p>
      <Spin spinning={loading}>
        {KINDS.map((kind) => {
          const label = KIND_LABELS[kind];
          const ofKind = providers.filter((p) => p.kind === kind);
          return (
            <div
              key={kind}
              ref={(el) => groupRef(kind, el)}
              className={`kind-group${flashKind === kind ? ' flash' : ''}`}
              data-kind={kind}
            >
              <div className="kind-group-head">
                <h4>{label}供应商</h4>
                <div className="kind-group-tools">
                  <Button size="small" icon={<ImportOutlined />} onClick={() => setImporter((s) => ({ open: true, n: s.n + 1 }))}>
                    导入
                  </Button>
                  <Button
                    size="small"
                    type="dashed"
                    icon={<PlusOutlined />}
                    onClick={() => setAdd((s) => ({ open: true, kind, n: s.n + 1 }))}
                  >
                    添加{label}
                  </Button>
                </div>
              </div>
              {ofKind.length === 0 ? (
                <div className="kind-empty">暂无{label}供应商</div>
              ) : (
                ofKind.map((p) => <ProviderCard key={p.id} provider={p} presets={presets} />)
              )}
            </div>
          );
        })}
      </Spin>
      <NarratorDefaults />
      <AddProviderDialog
        key={`add-${add.n}`}
        open={add.open}
        kind={add.kind}
        presets={presets}
        onClose={() => setAdd((s) => ({ ...s, open: false }))}
      />
      <ImportDialog key={`import-${importer.n}`} open={importer.open} onClose={() => setImporter((s) => ({ ...s, open: false }))} />
    </div>
  );
}
