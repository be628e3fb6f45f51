// The storyboard view of the workspace: the list layout (a card per shot),
// the studio layout (characters, the shot form and the timeline strip) and
// the chapter toolbar they share. Loading this area fills the workspace's
// storyboard slots while the storyboard switch is on, and the story bible's
// character assets (reference images, voices) while theirs are.
import { features } from '../../lib/features';
import { fillStoryBibleSlots } from '../../slots/storyBible';
import { fillWorkspaceSlots } from '../../slots/workspace';
import { EditorVoice, RefImageBatch, RefImageBox, VoiceBox } from './characters';
import { StoryboardList } from './components/StoryboardList';
import { StoryboardStudio } from './components/StoryboardStudio';

if (features.storyboard) fillWorkspaceSlots({ StoryboardStudio, StoryboardList });
if (features.shotImages) fillStoryBibleSlots({ RefImageBox, RefImageBatch });
if (features.voices) fillStoryBibleSlots({ VoiceBox, EditorVoice });
