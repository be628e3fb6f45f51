// The MCP page's command sequences. Errors are the callers' to show.
import { mcpApi } from '../../api/commands';
import { reportFailure } from '../../api/errors';
import type { SetupInput } from '../../api/records';
import type { ClientStatus, McpAuditEntry, McpEndpointInfo, McpTokenInfo, SidecarInfo } from '../../api/types';
import type { Feedback } from '../../lib/feedback';
import { AUDIT_LIMIT } from './logic';

export interface McpData {
  endpoint: McpEndpointInfo;
  sidecar: SidecarInfo;
  clients: ClientStatus[];
  tokens: McpTokenInfo[];
  audit: McpAuditEntry[];
}

/** The five reads at once; all or nothing, so a failure keeps what the page shows. */
export async function loadMcpData(): Promise<McpData> {
  const [endpoint, sidecar, clients, tokens, audit] = await Promise.all([
    mcpApi.mcpEndpointInfo(),
    mcpApi.resolveSidecarInfo(),
    mcpApi.mcpClientStatus(),
    mcpApi.listMcpTokens(),
    mcpApi.listMcpAudit(AUDIT_LIMIT),
  ]);
  return { endpoint, sidecar, clients: clients ?? [], tokens: tokens ?? [], audit: audit ?? [] };
}

export const discoverTargets = (client: string) => mcpApi.discoverMcpTargets(client).then((l) => l ?? []);

export const setUp = (input: SetupInput) => mcpApi.setupMcpForClient(input);

/**
 * Removes the entry from each file in turn; resolves with how many held it.
 * A failure stops there; the files already done stay done.
 */
export async function removeFrom(client: string, paths: ReadonlyArray<string | null>): Promise<number> {
  let removed = 0;
  for (const path of paths) {
    const r = await mcpApi.removeMcpFromClient(client, path);
    if (r.removed) removed++;
  }
  return removed;
}

/** For every work: the page's form has no work list. */
export const createToken = (name: string, readOnly: boolean) => mcpApi.createMcpToken(name, readOnly, null);

export const revokeToken = (id: string) => mcpApi.revokeMcpToken(id);

export const deleteToken = (id: string) => mcpApi.deleteMcpToken(id);

/**
 * Runs a dialog's `send` once its form is complete: a `warning` instead is
 * shown and nothing is sent; `busy` while it runs; a failure shows as an error.
 */
export async function sendChecked<T extends object>(
  checked: { warning: string } | T,
  message: Pick<Feedback['message'], 'warning' | 'error'>,
  setBusy: (on: boolean) => void,
  send: (ready: T) => Promise<void>,
): Promise<void> {
  if ('warning' in checked) {
    message.warning(checked.warning);
    return;
  }
  setBusy(true);
  await reportFailure(message, () => send(checked), () => setBusy(false));
}
