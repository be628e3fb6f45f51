import { useNavigate } from 'react-router';

/** Whether the page is still shown: answers that come after it was left change nothing. */
export type Shown = { current: boolean };

/** Opens the workspace on the work made current. */
export function useOpenWorkspace(): () => void {
  const navigate = useNavigate();
  return () => navigate('/workspace');
}
