// The advertising-law check in the page: finding utilities, the shot number
// badge and the answers to locate and fill requests in shot lists.
import { features } from '../../lib/features';
import { fillWorkspaceSlots } from '../../slots/workspace';
import { ComplianceBadge } from './components/ComplianceBadge';
import './components/compliance.css';

if (features.compliance) fillWorkspaceSlots({ ComplianceBadge });

export { findingNavigation, focusShot, type FindingNavigation, type NavigationHost } from './actions';
export { ComplianceDrawer } from './components/ComplianceDrawer';
export { ShotNoBadge } from './components/ShotNoBadge';
export { useComplianceStore } from './store';
export { useShotRequests, complianceFieldInput } from './useShotRequests';
