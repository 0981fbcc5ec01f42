// The core commands the interface frame and the sign-in screens call, typed in one place. The
// declarations here are the shapes these screens read (the generated table types some results as
// `unknown`); commands the core does not list yet are declared by their natural names, and every
// other command comes from the generated table.
import type { CoreClient } from '../core/client';
import type { CoreCommands, Item, ItemEntry, OtpCode, Strength } from '../core/commands.gen';
import type { ListFilter } from './shell/viewState';

export interface RememberedAccount {
  accountId: string;
  email: string;
  name: string;
  teamName?: string;
  plan?: string;
  avatar?: unknown;
}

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
  } | null;
}

export interface ClientState {
  unlocked: boolean;
  version: number;
  accountId: string;
  me: AccountRecord | null;
  prefs?: unknown;
}

export interface Invitation {
  invitedBy?: string;
  teamName?: string;
  plan?: string;
  role?: string;
}

export interface BioStatus {
  available: boolean;
  kind: string;
}

type Cmd<A, R> = { args: A; result: R };

// The vault browser's and item view's reads and writes (computed in the core, light rows only).
export interface ItemRow {
  id: string;
  vaultId: string;
  revision: number;
  type: string;
  typeLabel: string;
  title: string;
  subtitle: string;
  color: string;
  initial: string;
  icon: { glyph: string; color: string } | null;
  host: string;
  fav: boolean;
  archived: boolean;
  trashed: boolean;
  updated: number;
  created: number;
  tags: string[];
  copy: { username: boolean; password: boolean; otp: boolean };
}

export interface ItemList {
  version: number;
  label: string;
  total: number;
  offset: number;
  rows: ItemRow[];
  kinds: { type: string; count: number }[];
  ids?: string[];
}

export interface ItemListArgs {
  filter?: ListFilter;
  search?: string;
  sort?: string;
  offset?: number;
  limit?: number;
  kind?: string;
  titleFirst?: boolean;
  directOnly?: boolean;
  ids?: boolean;
}

export interface SidebarCounts {
  version: number;
  live: number;
  fav: number;
  archive: number;
  trash: number;
  types: { type: string; label: string; count: number }[];
  templates: { name: string; count: number }[];
  tags: { tag: string; count: number }[];
}

export interface VaultNodeInfo {
  id: string;
  name: string;
  kind: 'private' | 'shared';
  isPrimary: boolean;
  depth: number;
  parentId: string | null;
  hasChildren: boolean;
  childCount: number;
  count: number;
  ownCount: number;
  perms: number;
}

export interface ItemVersionInfo {
  revision: number;
  item: Item;
  at: string;
  by: string;
}

export interface AttachmentBytes {
  name: string;
  type: string;
  size: number;
  base64: string;
}

export interface ItemFacts {
  typeLabel: string;
  links: Record<string, string>;
  urls: string[];
  expiry: Record<string, number | null>;
  strength: Strength | null;
  row: ItemRow;
}

type ItemWrite<A> = Cmd<A & { itemId: string; baseRevision?: number }, ItemEntry>;

interface BrowseCommands {
  itemList: Cmd<ItemListArgs, ItemList>;
  quickFind: Cmd<{ query?: string; limit?: number }, { version: number; rows: ItemRow[] }>;
  sidebarCounts: Cmd<Record<string, never>, SidebarCounts>;
  vaultTree: Cmd<{ scope?: 'visible' | 'all' }, { version: number; nodes: VaultNodeInfo[] }>;
  collections: Cmd<Record<string, never>, { collections: { id: string; name: string; vaults: string[] }[]; active: string | null }>;
  item: Cmd<{ itemId: string }, ItemEntry | null>;
  itemRows: Cmd<{ ids: string[] }, ItemRow[]>;
  itemFacts: Cmd<{ itemId: string }, ItemFacts | null>;
  itemVersions: Cmd<{ itemId: string }, ItemVersionInfo[]>;
  itemCode: Cmd<{ itemId: string; custom?: number; timeMs?: number }, OtpCode | null>;
  copyText: Cmd<{ itemId: string; what: 'username' | 'password' | 'otp' }, { text: string }>;
  siteIcon: Cmd<{ host: string }, { dataUrl: string } | null>;
  downloadAttachment: Cmd<{ itemId: string; fileId: string }, AttachmentBytes>;
  trashItem: ItemWrite<object>;
  restoreItem: ItemWrite<object>;
  archiveItem: ItemWrite<{ archived: boolean }>;
  favoriteItem: ItemWrite<{ fav: boolean }>;
  emptyTrash: Cmd<Record<string, never>, { deleted: number; skipped: number }>;
  moveItem: Cmd<{ itemId: string; targetVaultId: string; copy?: boolean; idem?: string; newId?: string }, ItemEntry>;
  restoreVersion: ItemWrite<{ revision: number }>;
  setActiveCollection: Cmd<{ collectionId: string | null }, null>;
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
  unlock: Cmd<{ accountId: string; password: string }, null>;
  lock: Cmd<Record<string, never>, null>;
  recoverAccount: Cmd<{ email: string; code: string; password: string }, { accountKey: string }>;
  invitation: Cmd<{ token: string }, Invitation>;
  bioStatus: Cmd<Record<string, never>, BioStatus | null>;
  bioEnabled: Cmd<{ accountId: string }, boolean>;
  loadBioSecret: Cmd<{ accountId: string; kind: string }, string | null>;
  disableBioUnlock: Cmd<{ accountId: string }, null>;
}

type OwnCommands = FrameCommands & BrowseCommands;
export type UiCommands = Omit<CoreCommands, keyof OwnCommands> & OwnCommands;
export type UiCommandName = keyof UiCommands;

export function call<K extends UiCommandName>(core: CoreClient, name: K, args: UiCommands[K]['args']): Promise<UiCommands[K]['result']> {
  return core.transport.invoke(name, args) as Promise<UiCommands[K]['result']>;
}
