// The advertising-law check in the page: finding utilities, the shot number
// badge, the answers to locate and fill requests in shot lists and the
// studio's editor, and the drawer of one product on the products page.
import { features } from '../../lib/features';
import { fillProductsSlots } from '../../slots/products';
import { fillStoryboardSlots } from '../../slots/storyboard';
import { fillWorkspaceSlots } from '../../slots/workspace';
import { ComplianceBadge } from './components/ComplianceBadge';
import { HighlightedField } from './components/HighlightedField';
import { ProductCompliance } from './components/ProductCompliance';
import { ShotNoBadge } from './components/ShotNoBadge';
import { EditorRequests, ShotRequests } from './useShotRequests';
import { useComplianceStore } from './store';
import { onCheckedTextChanged } from '../../store/checkedText';
import './components/compliance.css';

if (features.compliance) {
  onCheckedTextChanged(() => useComplianceStore.getState().bumpVersion());
  fillWorkspaceSlots({ ComplianceBadge });
  fillStoryboardSlots({ ShotNumber: ShotNoBadge, ShotRequests, EditorRequests, HighlightedField });
  fillProductsSlots({ ProductCompliance });
}

export { findingNavigation, focusShot, type FindingNavigation, type NavigationHost } from './actions';
export { ComplianceDrawer } from './components/ComplianceDrawer';
export { useComplianceStore } from './store';
export { ShotNoBadge };
export { useShotRequests, complianceFieldInput } from './useShotRequests';
