// The state of the ignore question: a reason is required, and "other" needs
// a note; and the record it stores.
import type { ComplianceIgnoreInput } from '../../../api/records';
import type { IgnoreTarget } from '../logic';

export interface IgnoreState {
  code: string | undefined;
  note: string;
  busy: boolean;
}

export const IGNORE_START: IgnoreState = { code: undefined, note: '', busy: false };

/** Whether the question may be confirmed: a reason, and for "other" a note. */
export const ignoreReady = (s: IgnoreState) => !!s.code && (s.code !== 'other' || s.note.trim() !== '');

/** The ignore record of a finding (every place of its word in the field) or of a missing sentence. */
export function ignoreInput(target: IgnoreTarget, projectId: number, s: IgnoreState): ComplianceIgnoreInput {
  const reason = { reason_code: s.code ?? '', reason_text: s.note.trim() || null };
  if ('finding' in target) {
    const f = target.finding;
    return { project_id: projectId, target_kind: f.target_kind, target_id: f.target_id, field: f.field, term: f.term, rule_id: f.entry_id, ...reason };
  }
  const m = target.missing;
  return { project_id: projectId, target_kind: m.target_kind, target_id: m.target_id, field: '', term: m.required_text, rule_id: m.rule_id, ...reason };
}
