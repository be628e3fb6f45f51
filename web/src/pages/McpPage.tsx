import { McpView } from '../features/mcp';

/** "/mcp". */
export function McpPage() {
  return <McpView />;
}
