// The MCP page: the local endpoint, one-click set-up of the AI assistants,
// access tokens and the recent tool calls.
export { McpView } from './components/McpView';
