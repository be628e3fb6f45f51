// AI writing beside the chapter editor: the assistant panel (snippets, whole
// chapters, review, consistency check, repair) and multi-candidate chapters.
// Loading this area fills the workspace's assistant slot.
import { fillWorkspaceSlots } from '../../slots/workspace';
import { AiAssistantPanel } from './components/AiAssistantPanel';

export { applyWorkspaceStream } from './store';

fillWorkspaceSlots({ AssistantPanel: AiAssistantPanel });
