// The advertising-law check in the page: finding utilities, the shot number
// badge and the answers to locate and fill requests in shot lists.
import './components/compliance.css';

export { findingNavigation, focusShot, type FindingNavigation, type NavigationHost } from './actions';
export { ShotNoBadge } from './components/ShotNoBadge';
export { useComplianceStore } from './store';
export { useShotRequests, complianceFieldInput } from './useShotRequests';
