// The core commands the interface frame and the sign-in screens call, typed in one place. The
// declarations here are the shapes these screens read (the generated table types some results as
// `unknown`); commands the core does not list yet are declared by their natural names, and every
// other command comes from the generated table.
import type { CoreClient } from '../core/client';
import type { AttachmentData, CoreCommands, RememberedAccount } from '../core/commands.gen';

export type { RememberedAccount };

export interface AccountRecord {
  account: { id: string; email: string; name: string; emailVerified?: boolean; createdAt?: string };
  team?: {
    id?: string;
    name?: string;
    plan?: string;
    role?: string;
    status?: string;
    members?: number;
    travel?: boolean;
    logo?: string;
    policies?: Record<string, unknown>;
    recovery?: unknown;
  } | null;
}

export interface ClientState {
  unlocked: boolean;
  version: number;
  accountId: string;
  me: AccountRecord | null;
  prefs?: unknown;
  // Opened from the device's encrypted replica while the service cannot be reached.
  offline?: boolean;
  lastSync?: number;
  pendingChanges?: number;
}

export interface Invitation {
  invitedBy?: string;
  teamName?: string;
  plan?: string;
  role?: string;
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

// The organisation and shared-vault shapes the administration screens read.
export type { OrgRecord, OrgMember, OrgGroup, OrgVault, ActivityEntry } from './admin/wording';
export type { TeamReports, InvitationResult as InviteResult, Grant } from '../core/commands.gen';

type OwnCommands = FrameCommands & BrowseCommands;
export type UiCommands = Omit<CoreCommands, keyof OwnCommands> & OwnCommands;
export type UiCommandName = keyof UiCommands;

export function call<K extends UiCommandName>(core: CoreClient, name: K, args: UiCommands[K]['args']): Promise<UiCommands[K]['result']> {
  return core.transport.invoke(name, args) as Promise<UiCommands[K]['result']>;
}
