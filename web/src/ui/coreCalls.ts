// The typed `call(core, name, args)` for every core command: the signatures are the generated
// table's, except the browser download path of `downloadAttachment` (no `path` given), whose answer
// is always the bytes.
import type { CoreClient } from '../core/client';
import type { AttachmentData, CoreCommands } from '../core/commands.gen';

export type { RememberedAccount } from '../core/commands.gen';

type Cmd<A, R> = { args: A; result: R };

// The vault browser's types, as the core's table declares them.
export type { ItemList, ItemRow, SidebarCounts, VaultNodeInfo, ItemVersionInfo } from '../core/commands.gen';
export type AttachmentBytes = AttachmentData;
export type ItemListArgs = CoreCommands['itemList']['args'];
export type ItemFacts = NonNullable<CoreCommands['itemFacts']['result']>;

interface BrowseCommands {
  // the browser download path of the table's answer (no `path` given)
  downloadAttachment: Cmd<{ itemId: string; fileId: string }, AttachmentData>;
}

// The organisation shapes the administration screens read (their own names are in admin/wording.ts).
export type { OrgReports, InvitationResult as InviteResult, Grant } from '../core/commands.gen';

export type UiCommands = Omit<CoreCommands, keyof BrowseCommands> & BrowseCommands;
export type UiCommandName = keyof UiCommands;

export function call<K extends UiCommandName>(core: CoreClient, name: K, args: UiCommands[K]['args']): Promise<UiCommands[K]['result']> {
  return core.transport.invoke(name, args) as Promise<UiCommands[K]['result']>;
}
