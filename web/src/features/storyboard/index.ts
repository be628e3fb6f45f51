// The storyboard view of the workspace: the list layout (a card per shot),
// the studio layout (characters, the shot form and the timeline strip) and
// the chapter toolbar they share. Loading this area fills the workspace's
// storyboard slots while the storyboard switch is on.
import { features } from '../../lib/features';
import { fillWorkspaceSlots } from '../../slots/workspace';
import { StoryboardList } from './components/StoryboardList';
import { StoryboardStudio } from './components/StoryboardStudio';

if (features.storyboard) fillWorkspaceSlots({ StoryboardStudio, StoryboardList });
