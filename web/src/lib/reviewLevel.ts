// Colours of the review's levels, shared by every list of review findings.
export interface LevelLook {
  color: string;
  background: string;
}

/** A level naming a conflict is red, one naming continuity amber, anything else the brand's. */
export function levelLook(level: string): LevelLook {
  if (level.includes('冲突')) return { color: '#f87171', background: 'rgba(248,113,113,.14)' };
  if (level.includes('衔接')) return { color: 'var(--warning)', background: 'rgba(251,191,36,.14)' };
  return { color: 'var(--brand)', background: 'var(--brand-soft)' };
}
