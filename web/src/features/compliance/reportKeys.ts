// The keys that tell a report's findings apart, and what they share.
import type { ComplianceFinding, ComplianceInfo, ComplianceMissing } from '../../api/types';
import { ignoreKey } from './logic';

export function findingKey(f: ComplianceFinding): string {
  return `${f.target_kind}:${f.target_id}:${f.field}:${f.utf16_start}:${f.entry_id}`;
}

export function missingKey(m: ComplianceMissing): string {
  return `missing:${m.rule_id}:${m.target_kind}:${m.target_id}`;
}

export function findingIgnoreKey(f: ComplianceFinding): string {
  return ignoreKey(f.target_kind, f.target_id, f.field, f.term);
}

/** How many findings of the report share each finding's word in its field. */
export function sameWordCounts(findings: readonly ComplianceFinding[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const f of findings) counts.set(findingIgnoreKey(f), (counts.get(findingIgnoreKey(f)) ?? 0) + 1);
  return counts;
}

/** An ignore reason as "{article} {label}", or its code when the info does not know it. */
export function reasonText(info: ComplianceInfo | null, code: string): string {
  const r = info?.reason_codes.find((c) => c.code === code);
  return r ? `${r.article} ${r.label}`.trim() : code;
}
