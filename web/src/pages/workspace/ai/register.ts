// Puts the assistant panel into the workspace's slot.
import { workspaceSlots } from '../slots';
import { AiAssistantPanel } from './AiAssistantPanel';

workspaceSlots.AssistantPanel = AiAssistantPanel;
