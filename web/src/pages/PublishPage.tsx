import { PublishGuide } from '../features/publish';

/** "/publish". */
export function PublishPage() {
  return <PublishGuide />;
}
