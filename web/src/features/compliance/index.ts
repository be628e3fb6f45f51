// The advertising-law check in the page: finding utilities, the shot number
// badge and the answers to locate and fill requests in shot lists.
import { features } from '../../lib/features';
import { fillStoryboardSlots } from '../../slots/storyboard';
import { fillWorkspaceSlots } from '../../slots/workspace';
import { ComplianceBadge } from './components/ComplianceBadge';
import { HighlightedField } from './components/HighlightedField';
import { ShotNoBadge } from './components/ShotNoBadge';
import { ShotRequests } from './useShotRequests';
import { useComplianceStore } from './store';
import { onCheckedTextChanged } from '../../store/checkedText';
import './components/compliance.css';

if (features.compliance) {
  onCheckedTextChanged(() => useComplianceStore.getState().bumpVersion());
  fillWorkspaceSlots({ ComplianceBadge });
  fillStoryboardSlots({ ShotNumber: ShotNoBadge, ShotRequests, HighlightedField });
}

export { findingNavigation, focusShot, type FindingNavigation, type NavigationHost } from './actions';
export { ComplianceDrawer } from './components/ComplianceDrawer';
export { useComplianceStore } from './store';
export { ShotNoBadge };
export { useShotRequests, complianceFieldInput } from './useShotRequests';
