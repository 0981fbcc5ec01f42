// The core commands the interface frame and the sign-in screens call, typed in one place. The
// declarations here are the shapes these screens read (the generated table types some results as
// `unknown`); commands the core does not list yet are declared by their natural names, and every
// other command comes from the generated table.
import type { CoreClient } from '../core/client';
import type { AttachmentData, CoreCommands } from '../core/commands.gen';
import type { ClientState } from './state/account';

export interface RememberedAccount {
  accountId: string;
  email: string;
  name: string;
  teamName?: string;
  plan?: string;
  avatar?: unknown;
}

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

interface FrameCommands {
  accounts: Cmd<Record<string, never>, RememberedAccount[]>;
  state: Cmd<Record<string, never>, ClientState>;
  signUp: Cmd<
    { name: string; email: string; password: string; plan: string; teamName: string; inviteToken?: string; idpTicket?: string },
    { accountKey: string }
  >;
  signIn: Cmd<{ email: string; password: string; accountKey: string; idpTicket?: string }, null>;
  finish: Cmd<{ pendingId: string; code: string }, null>;
  unlock: Cmd<{ accountId: string; password: string; idpTicket?: string }, null>;
  lock: Cmd<Record<string, never>, null>;
  recoverAccount: Cmd<{ email: string; code: string; password: string }, { accountKey: string }>;
}

// The organisation shapes the administration screens read (their own names are in admin/wording.ts).
export type { TeamReports, InvitationResult as InviteResult, Grant } from '../core/commands.gen';

type OwnCommands = FrameCommands & BrowseCommands;
export type UiCommands = Omit<CoreCommands, keyof OwnCommands> & OwnCommands;
export type UiCommandName = keyof UiCommands;

export function call<K extends UiCommandName>(core: CoreClient, name: K, args: UiCommands[K]['args']): Promise<UiCommands[K]['result']> {
  return core.transport.invoke(name, args) as Promise<UiCommands[K]['result']>;
}
