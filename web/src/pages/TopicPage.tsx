import { TopicView } from '../features/topics';

/** "/topic". */
export function TopicPage() {
  return <TopicView />;
}
