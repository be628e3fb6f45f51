// One check's report for the drawer: run again when its scope, the ignored
// switch or the store's version changes and when the window gets the focus
// back; only the newest answer counts.
import { useEffect, useMemo, useRef, useState } from 'react';
import { complianceApi } from '../../../api/commands';
import { errorText } from '../../../api/errors';
import type { ComplianceReport, ComplianceScope } from '../../../api/types';
import { latestRequests } from '../../../hooks/useLatestRequest';
import { useRefreshOnFocus } from '../../../hooks/useRefreshOnFocus';
import { feedback } from '../../../lib/feedback';
import { LOST_NOTICE } from '../logic';
import { pressLostAfterReport, useComplianceStore } from '../store';

export interface ComplianceReportState {
  report: ComplianceReport | null;
  loading: boolean;
  error: string | null;
  /** Why the disclaimer and the reasons could not be read. */
  infoError: string | null;
  runCheck(): void;
  /** Reads the info again and has every open check run again. */
  recheck(): void;
}

export function useComplianceReport(argument: ComplianceScope, withIgnored: boolean): ComplianceReportState {
  const version = useComplianceStore((s) => s.version);
  const [report, setReport] = useState<ComplianceReport | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [infoError, setInfoError] = useState<string | null>(null);
  const latest = useMemo(() => latestRequests(), []);
  const argKey = JSON.stringify(argument);

  const runCheck = () => {
    setLoading(true);
    latest(
      complianceApi.checkCompliance(JSON.parse(argKey) as ComplianceScope, withIgnored),
      (r) => {
        setLoading(false);
        setReport(r);
        setError(null);
      },
      (e) => {
        setLoading(false);
        setError(errorText(e));
      },
    );
  };
  const checkRef = useRef(runCheck);
  checkRef.current = runCheck;

  const readInfo = () =>
    complianceApi.getComplianceInfo().then(
      (i) => {
        useComplianceStore.getState().setInfo(i);
        setInfoError(null);
      },
      (e) => setInfoError(errorText(e)),
    );

  useEffect(() => void readInfo(), []);
  // A rewrite button pressed just before the list was rebuilt under the pointer never got its click.
  useEffect(() => {
    if (report && pressLostAfterReport(Date.now())) feedback().message.warning(LOST_NOTICE);
  }, [report]);
  useEffect(() => checkRef.current(), [argKey, withIgnored, version]);
  const focusTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useRefreshOnFocus(() => {
    clearTimeout(focusTimer.current);
    focusTimer.current = setTimeout(() => checkRef.current(), 150);
  });
  useEffect(() => () => clearTimeout(focusTimer.current), []);

  const recheck = () => {
    void readInfo();
    useComplianceStore.getState().bumpVersion();
  };

  return { report, loading, error, infoError, runCheck, recheck };
}
