import { StorySetupView } from '../features/storySetup';

/** "/story-setup". */
export function StorySetupPage() {
  return <StorySetupView />;
}
