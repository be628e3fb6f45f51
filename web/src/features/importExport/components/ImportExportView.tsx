import { useCallback, useEffect, useState } from 'react';
import { App } from 'antd';
import { errorText } from '../../../api/errors';
import type { Project } from '../../../api/types';
import { features } from '../../../lib/features';
import { useMounted } from '../../../hooks/useMounted';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { listWorks } from '../actions';
import { pickExportWork } from '../logic';
import { BatchImportCard } from './BatchImportCard';
import { ExportCard } from './ExportCard';
import { NovelImportCard } from './NovelImportCard';
import { PackageImport } from './PackageParts';
import './importExport.css';

/** "/import-export": novels in and out as files. */
export function ImportExportView() {
  const [works, setWorks] = useState<Project[]>([]);
  const [exportId, setExportId] = useState<number | null>(null);
  const { message } = App.useApp();
  const currentId = useCurrentWorkStore((s) => s.currentProjectId);
  const shown = useMounted();

  const loadWorks = useCallback(() => {
    listWorks()
      .then((list) => {
        if (!shown.current) return;
        setWorks(list);
        setExportId((chosen) =>
          pickExportWork(
            list.map((p) => p.id),
            chosen,
            useCurrentWorkStore.getState().currentProjectId,
          ),
        );
      })
      .catch((e) => message.error(errorText(e)));
  }, [message, shown]);
  useEffect(() => loadWorks(), [loadWorks, currentId]);

  return (
    <div className="io-page">
      <h2 className="io-heading">导入 / 导出</h2>
      <div className="io-grid">
        <div className="io-left">
          <div className="io-imports">
            <NovelImportCard shown={shown} />
            {features.projectPackages ? <PackageImport shown={shown} onImported={loadWorks} /> : null}
          </div>
          <BatchImportCard onImported={loadWorks} />
        </div>
        <div className="io-right">
          <ExportCard works={works} exportId={exportId} onChoose={setExportId} />
        </div>
      </div>
    </div>
  );
}

