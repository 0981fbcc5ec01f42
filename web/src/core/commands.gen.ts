// Generated from the core's command table by zqr-core-api-catalogue; do not edit.
// Regenerate: cmake --build build --target zqr_core_api_docs

/* eslint-disable */
export type AccountRecord = { account: { id: string; email: string; name: string; emailVerified?: boolean; createdAt?: string }; team?: { id?: string; name?: string; plan?: string; role?: string; status?: string; members?: number; travel?: boolean; logo?: string; policies?: Record<string, unknown>; recovery?: unknown } | null };

export type ActivityEntry = { at: string; action: string; actor?: { id: string; name: string; email: string } | null; targetKind?: string; targetId?: string; targetName?: string; meta?: Record<string, unknown> };

export type AttachmentData = { name: string; type: string; size: number; base64: string };

export type BioStatus = { available: boolean; kind: 'fingerprint' | 'password' | 'none' | string };

export type BulkOp = 'tag' | 'move' | 'trash' | 'fav' | 'archive' | 'unarchive' | 'restore' | 'purge';

export type BulkOutcome = BulkProgress & { stopped: boolean; lastError: string | null };

export type BulkProgress = { processed: number; done: number; skipped: number; failed: number; total: number };

export type ClientState = { unlocked: boolean; version: number; accountId: string; me: AccountRecord | null; prefs: unknown; offline: boolean; lastSync: number; pendingChanges: number };

export type Collection = { id: string; name: string; vaults: string[] };

export type Delta<T> = { version: number; full: boolean; upserts: { id: string; value: T }[]; removed: string[] };

export type DeviceInfo = { id: string; name: string; platform: string; current: boolean; trusted: boolean; lastSeenAt: string; createdAt: string };

export type EditedSave = { outcome: 'saved' | 'merged' | 'conflicts'; entry?: ItemEntry; merged?: Item; current?: ItemEntry; conflicts?: string[] };

export type FileEntry = { id: string; name: string; size: number; type: string; key: string };

export type GeneratorOptions = { mode: 'random' | 'memorable' | 'pin'; length: number; words: number; pin: number; digits: boolean; symbols: boolean; similar: boolean; cap: boolean; sep: string; exclude: string };

export type Grant = { kind: 'everyone' | 'group' | 'member'; id: string; perms: number };

export type HealthIssueView = { kind: string; sev: number; tone: 'red' | 'amber' | 'blue' | 'gray' | 'green'; detail: string };

export type HealthReportView = { version: number; score: number; label: string; checked: number; breachChecked: boolean; counts: Record<string, number>; kinds: { kind: string; count: number }[]; total: number; toFix: number; rows: HealthRow[] };

export type HealthRow = { itemId: string; vaultId: string; title: string; row: ItemRow | null; issues: HealthIssueView[]; fix: boolean };

export type ImportChoices = { vaultId?: string; choice?: 'match' | 'one'; skipDuplicates?: boolean };

export type ImportOutcome = { saved: number; attachments: number; duplicates: number; problems: string[]; finished: boolean; cancelled: boolean; stopped: string | null; fileName: string };

export type ImportReview = { fileName: string; count: number; account: string; onePux: boolean; types: { type: string; label: string; count: number }[]; vaultNames: string[]; severalVaults: boolean; organiser: boolean; warnings: string[]; vaults: { id: string; name: string }[]; selected: string; destinations: { target: string; name: string; fresh: boolean; count: number }[]; showVaultPicker: boolean; ready: boolean };

export type ImportSource = { id: string; name: string; group: string; kind: 'csv' | '1pux' | 'bitwarden' | 'any'; file: string; steps: string[] };

export type InvitationInfo = { invitedBy?: string; teamName?: string; plan?: string; role?: string };

export type InvitationResult = { emailed: boolean; email: string; link: string };

export type Item = Record<string, unknown> & { id: string; type: string; title: string };

export type ItemEntry = { id: string; vaultId: string; revision: number; trashed: boolean; updatedAt: string; updatedBy: string; item: Item };

export type ItemList = { version: number; label: string; total: number; offset: number; rows: ItemRow[]; kinds: { type: string; count: number }[]; ids?: string[] };

export type ItemRow = { id: string; vaultId: string; revision: number; type: string; typeLabel: string; title: string; subtitle: string; color: string; initial: string; icon: { glyph: string; color: string } | null; host: string; fav: boolean; archived: boolean; trashed: boolean; updated: number; created: number; tags: string[]; copy: { username: boolean; password: boolean; otp: boolean } };

export type ItemTemplate = { id: string; name: string; color: string; glyph?: string; fields: { label: string; type: string }[] };

export type ItemVersionInfo = { revision: number; item: Item; at: string; by: string };

export type ListFilter = { k: 'all' | 'fav' | 'type' | 'vault' | 'tag' | 'archive' | 'trash'; v?: string };

export type OrgCatalogue = { plans: { plan: string; label: string; hasMembers: boolean; word: string }[]; roles: { role: string; familyLabel: string; teamLabel: string }[]; assignableRoles: string[]; statuses: { status: string; label: string; tone: string }[]; permissions: { name: string; bit: number; description: string }[]; presets: { name: string; perms: number; label: string }[]; policyDefaults: Policies };

export type OrgGroup = { id: string; name: string; memberIds: string[] };

export type OrgMember = { accountId?: string; email?: string; name?: string; role: string; status?: string; inviteExpired?: boolean; recoveryStarted?: boolean; recoveryReady?: boolean; travel?: boolean; vaultCount?: number; publicKeys?: { box: string; sign: string }; fingerprint?: string; keySig?: string; signerSign?: string; roleSig?: string; roleVersion?: number };

export type OrgRecord = { team: { name: string; plan: string; logo?: string | null; policies?: Partial<Policies> }; me: { accountId: string; role: string; admin: boolean }; members: OrgMember[]; groups: OrgGroup[]; vaults: OrgVault[] };

export type OrgReports = { people: { accountId: string; lastSeenAt: string | null; recoveryReady: boolean; travel: boolean }[]; access: { vaultId: string; accountId: string; perms: number }[]; recovery: { enabled: boolean } };

export type OrgVault = { id: string; items: number; people: number; everyone: boolean; waiting: number; keyHolders: number; travelSafe: boolean; parentId?: string | null };

export type OtpCode = { code: string; formatted: string; remain: number; period: number };

export type PersonalActivity = { action: string; at: string; ip?: string };

export type Policies = { minMasterLen: number; autoLockMin: number; genLength: number; clipboardClearSec: number; allowExport: boolean; allowShareLinks: boolean; shareRequireEmail: boolean; shareMaxDays: number; allowTravelMode: boolean; allowPasskeyUnlock: boolean; allowBrowserFill: boolean; allowOffline: boolean; allowSshAgent: boolean };

export type RememberedAccount = { accountId: string; email: string; name: string; teamName: string; plan: string; avatar: unknown };

export type ShareLinkEntry = { id: string; itemId: string; createdBy: { id?: string; name: string }; active: boolean; expiresAt: string; maxViews?: number; views: number; locked: boolean };

export type SidebarCounts = { version: number; live: number; fav: number; archive: number; trash: number; types: { type: string; label: string; count: number }[]; templates: { name: string; count: number }[]; tags: { tag: string; count: number }[] };

export type Strength = { bits: number; lvl: 0 | 1 | 2 | 3 | 4; label: string; pct: number; color: string };

export type TrustState = { pinned: boolean; root?: { accountId: string; name: string; fingerprint: string }; warnings: TrustWarning[] };

export type TrustWarning = { kind: 'root' | 'admin' | 'member' | 'recovery' | 'vaultKey'; accountId: string; name: string; message: string };

export type VaultInfo = { id: string; kind: 'private' | 'shared'; isPrimary: boolean; name: string; description: string; travelSafe: boolean; keyVersion: number; revision: number; perms: number; parentId: string | null };

export type VaultNodeInfo = { id: string; name: string; kind: 'private' | 'shared'; isPrimary: boolean; depth: number; parentId: string | null; hasChildren: boolean; childCount: number; count: number; ownCount: number; perms: number };

export interface CoreCommands {
  /** After the person compared the owner's new fingerprint with the owner: pins the organisation's root as the service shows it now, and works out the trusted administrators again. */
  "acceptOrganisationRoot": { args: {}; result: null };
  /** The label of a permission value: "No access", a preset's label, or "Custom: " and the names of the bits other than view. */
  "accessLabel": { args: { perms: number }; result: string };
  /** The signed-in account's formatted account key, for the Recovery Kit; null when unknown. */
  "accountKey": { args: {}; result: string | null };
  /** The accounts remembered on this device (without their account keys). */
  "accounts": { args: {}; result: RememberedAccount[] };
  /** The account's recent activity, newest first. */
  "activity": { args: {}; result: PersonalActivity[] };
  /** The person's answer to “Allow {browser} to fill from your vault?”. */
  "answerBrowserPairing": { args: { pairingId: string; allow: boolean }; result: null };
  /** The person's answer to “Allow {program} to use “{title}” for {host}?”: deny, allow once, or allow for this session (until the vault locks). */
  "answerSshAgentRequest": { args: { requestId: string; allow: boolean; forSession?: boolean }; result: null };
  /** Archives (`archived`: true) or unarchives an item. */
  "archiveItem": { args: { itemId: string; archived: boolean; baseRevision?: number }; result: ItemEntry };
  /** Whether quick unlock is on for this account on this computer. */
  "bioEnabled": { args: { accountId: string }; result: boolean };
  /** Whether quick unlock can be used on this computer and with which prompt; null without a desktop host or when the host cannot tell. */
  "bioStatus": { args: {}; result: BioStatus | null };
  /** A fresh item of a type with a new id, stamped now. */
  "blankItem": { args: { type: string; editedBy?: string }; result: Item };
  /** The browsers paired for filling on this device, and the pairing requests waiting for an answer. */
  "browserPairings": { args: {}; result: { paired: Array<{ id: string; browser: string; created: number }>; waiting: Array<{ pairingId: string; browser: string; code: string }> } };
  /** Applies one change to many items, one write at a time: items not held, in a vault without the right the change needs (`edit` for tag and favourite, `share` for move, `delete` otherwise) and moves into the vault an item is in are skipped. A write that fails for want of a connection, with a server failure or as still in progress is tried again after 2, 5 and 10 seconds with the same idempotency key (and new id for a move); other failures are counted and the run goes on; a connection failure that outlasts the retries ends the run. Sends `bulkProgress` and `bulkRetryCountdown`; `stopBulk` ends it after the item being written. */
  "bulkApply": { args: { op: BulkOp; ids: string[]; tag?: string; targetVaultId?: string }; result: BulkOutcome };
  /** Asks the running import to stop after the entry it is saving. */
  "cancelImport": { args: {}; result: null };
  /** Changes the sign-in address with the mailed code; everything is derived again with it. Other sessions end. */
  "changeEmail": { args: { email: string; code: string; password: string }; result: null };
  /** Changes the master password (the account key and key set stay); every other session ends. */
  "changePassword": { args: { current: string; next: string }; result: null };
  /** Looks every non-deleted item's password up in known breaches (only the first 5 characters of its SHA-1 digest are sent, one request at a time) and keeps the counts for `healthReport`; answers how many items were found and how many were checked. A failure keeps the previous counts. */
  "checkBreaches": { args: {}; result: { found: number; checked: number } };
  /** Whether the password opens this account's key set on this device; nothing is sent. */
  "checkMasterPassword": { args: { password: string }; result: boolean };
  /** Closes the account with the mailed code; every session ends and it is deleted after 7 days. */
  "closeAccount": { args: { code: string }; result: null };
  /** Forgets the file read last (its decoded items are wiped); a running import is asked to stop first. */
  "closeImport": { args: {}; result: null };
  /** The account's vault collections and the active one (null: all vaults). */
  "collections": { args: {}; result: { collections: Collection[]; active: string | null } };
  /** Confirms a member: signs their public keys, exactly as in the given member record (compare its fingerprint first), with the administrator's key, then runs the key work that hands them their vault keys. */
  "confirmMember": { args: { member: OrgMember }; result: null };
  /** Downloads and decrypts an attachment, then uploads it again as a new attachment (new id and key) of another item: what Duplicate does with each file. */
  "copyAttachment": { args: { vaultId: string; itemId: string; file: FileEntry }; result: FileEntry };
  /** The text a row's quick copy puts on the clipboard: the username (else the e-mail field), the type's generated password, or the current one-time code; empty when the item has none. */
  "copyText": { args: { itemId: string; what: 'username' | 'password' | 'otp' }; result: { text: string } };
  /** The vaults new items may be saved into (the `create` right), in name order, and the primary vault's id. */
  "creatableVaults": { args: {}; result: { vaults: { id: string; name: string; isPrimary: boolean }[]; primaryId: string | null } };
  /** Encrypts a reduced copy of a held item (no one-time password secret, no attachments) under a key made from a new random secret and, when given, the recipient's e-mail, and stores it as a link that expires after `hours`. Answers the link id, the secret, the expiry and the link address; the secret is never sent to the service. */
  "createShareLink": { args: { itemId: string; hours: number; maxViews?: number; email?: string }; result: { id: string; secret: string; expiresAt: string; link: string } };
  /** Creates a shared vault with the given grants (optionally nested under `parentId`); its key is sealed to the creator, and the key work that follows hands it to everyone the grants admit. Answers its id. */
  "createSharedVault": { args: { name: string; description?: string; grants: Grant[]; parentId?: string | null }; result: { id: string } };
  /** Creates a private vault (optionally nested under `parentId`) with a new key; answers its id. */
  "createVault": { args: { name: string; description?: string; parentId?: string | null }; result: { id: string } };
  /** Deletes an attachment's stored bytes from the service. */
  "deleteAttachment": { args: { fileId: string }; result: null };
  /** Removes a collection from the encrypted preferences (and clears it if it was the active one). */
  "deleteCollection": { args: { id: string }; result: null };
  /** Deletes a group, then runs the key work (vaults only its members could open get new keys). */
  "deleteGroup": { args: { groupId: string }; result: null };
  /** Deletes an item for good; a retry passes the same `idem`. */
  "deleteItem": { args: { itemId: string; idem?: string }; result: null };
  /** An administrator deletes a shared vault whose key nobody holds any more. */
  "deleteOrphanVault": { args: { vaultId: string }; result: null };
  /** Removes one of the user's templates; items made from it keep their fields. */
  "deleteTemplate": { args: { templateId: string }; result: null };
  /** Deletes a vault and its items for everyone; vaults inside it move to the top level. */
  "deleteVault": { args: { vaultId: string }; result: null };
  /** The account's devices. */
  "devices": { args: {}; result: DeviceInfo[] };
  /** Turns quick unlock off for the account and removes its keyring entry (a failed removal still turns it off). */
  "disableBioUnlock": { args: { accountId: string }; result: null };
  /** Fetches and decrypts an attachment of a held item: the bytes as base64, or, with `path` (an absolute path the host chose), written to that new file (an existing file is never replaced). */
  "downloadAttachment": { args: { itemId: string; fileId: string; path?: string }; result: AttachmentData | { name: string; size: number; path: string } };
  /** The editor's starting point for Duplicate: a copy with a new id, " (copy)" after the title, no history, no attachments, stamped now by the signed-in account. */
  "duplicateItem": { args: { item: Item }; result: Item };
  /** Deletes for good, one after another, every visible item in Recently deleted whose vault grants `delete`; the others stay and are counted as skipped. Stops at the first failure. */
  "emptyTrash": { args: {}; result: { deleted: number; skipped: number } };
  /** Stores the master password in the system keyring behind the system prompt and turns quick unlock on; check the password first (checkMasterPassword). */
  "enableBioUnlock": { args: { accountId: string; password: string }; result: null };
  /** The strength estimate every meter shows. */
  "estimateStrength": { args: { password: string }; result: Strength };
  /** A vault's items (not those in Recently deleted) as plain CSV text with its file name, when the organisation allows exports and the vault grants `export`. */
  "exportVault": { args: { vaultId: string }; result: { fileName: string; text: string; count: number } };
  /** Answers one message of a browser extension, relayed by the local channel: `pair` asks for a pairing; every other message carries the pairing's id and key and is refused (`unpaired`) without them (but `vaultPage`), and (`locked`) while the vault is locked. `pageOrigins`, from the relay, are the app's own UI addresses, vault pages like the service's web vault. */
  "extensionMessage": { args: { message: { op: string; pairingId?: string; key?: string; [member: string]: unknown }; pageOrigins?: string[] }; result: { ok: boolean; code?: string; error?: string; [member: string]: unknown } };
  /** Adds an item to the favourites (`fav`: true) or removes it. */
  "favoriteItem": { args: { itemId: string; fav: boolean; baseRevision?: number }; result: ItemEntry };
  /** Completes a sign-in that failed with NeedsDeviceCode, with the e-mailed code; may be called again after a wrong code. */
  "finish": { args: { pendingId: string; code: string }; result: null };
  /** Removes a remembered account (and its account key) from this device. */
  "forgetAccount": { args: { accountId: string }; result: null };
  /** A new password for the options (missing members take the defaults); empty when random mode has no characters left. */
  "generatePassword": { args: { options?: Partial<GeneratorOptions> }; result: { password: string; options: GeneratorOptions } };
  /** The editor's Generate key: a new Ed25519 (the default) or RSA 4096 key, its private key in OpenSSH's format and the details the item shows. Made off the core thread (RSA takes a moment). */
  "generateSshKey": { args: { keyType?: 'ed25519' | 'rsa-4096'; comment?: string }; result: { privateKey: string; keyType: string; publicKey: string; fingerprint: string } };
  /** The generator's default options (length from the organisation's policy). */
  "generatorDefaults": { args: {}; result: GeneratorOptions };
  /** The security report over every held item with the last breach check's counts: score, label, counts per kind, the kinds that have issues, and one row per item with issues (only issues of `kind` when given). With `vaultIds` (the organisation's shared vaults) only their items count and no breach counts are used; `rows: false` leaves the rows out. */
  "healthReport": { args: { kind?: string; vaultIds?: string[]; rows?: boolean }; result: HealthReportView };
  /** Whether the service signs people in through an identity provider, and the address that starts such a sign-in (it takes the web client's address to return to as `return`). */
  "identityProvider": { args: {}; result: { configured: boolean; startUrl: string } };
  /** Reads a chosen export file on this device (a 1PUX or ZIP of CSV files, a CSV or Bitwarden JSON file) and keeps it for the assistant's review and run, replacing the file read before; answers the review with the default choices. */
  "importRead": { args: { fileName: string; base64: string }; result: ImportReview };
  /** The review of the file read last under the given choices (where each entry goes). */
  "importReview": { args: ImportChoices; result: ImportReview };
  /** The apps the import assistant moves data from, in display order, with their export steps, and the sections they are grouped in. */
  "importSources": { args: {}; result: { groups: { id: string; label: string; color: string }[]; sources: ImportSource[] } };
  /** The invitation behind a link's token (no sign-in needed): who invited, the organisation and its plan, and the role offered. */
  "invitation": { args: { token: string }; result: InvitationInfo };
  /** Invites someone by e-mail (trimmed) with a role; answers whether the service e-mailed them and the invitation link to pass on. */
  "invite": { args: { email: string; role: string }; result: InvitationResult };
  /** True when signed in as an active owner or administrator. */
  "isAdmin": { args: {}; result: boolean };
  /** Whether a one-time code secret (or otpauth:// address) can make codes. */
  "isValidOtp": { args: { stored: string }; result: boolean };
  /** One item entry, whole (for the item view); null when the client does not hold it. */
  "item": { args: { itemId: string }; result: ItemEntry | null };
  /** The current one-time code of an item's `otp` field, or of its custom field number `custom`; null when that secret is empty or cannot make codes. */
  "itemCode": { args: { itemId: string; custom?: number; timeMs?: number }; result: OtpCode | null };
  /** The item view's derived facts: type label, safe links of website fields (by field key, "cf:N" for custom field N) and of `urls`, days until each expiry or date field, the password's strength (null without the copy right or a password) and the item's row; null when the item is not held. */
  "itemFacts": { args: { itemId: string }; result: { typeLabel: string; links: Record<string, string>; urls: string[]; expiry: Record<string, number | null>; strength: Strength | null; row: ItemRow | null } | null };
  /** A new custom item made from one of the user's templates, with a new id, by the signed-in account. */
  "itemFromTemplate": { args: { templateId: string }; result: Item };
  /** One window (`offset`, `limit`: 100, at most 1000) of the visible items a filter and search select, in sort order, with the list's heading, its size and its kinds. `titleFirst` puts titles holding the search first; `kind` keeps one type (counted before); `directOnly` drops the vaults nested in a vault filter's vault; `ids` adds every id of the list. */
  "itemList": { args: { filter?: ListFilter; search?: string; sort?: 'name' | 'updated' | 'created'; offset?: number; limit?: number; kind?: string; titleFirst?: boolean; directOnly?: boolean; ids?: boolean }; result: ItemList };
  /** The rows of the given items in the given order (recently used, selections), leaving out ids the client does not hold. */
  "itemRows": { args: { ids: string[] }; result: ItemRow[] };
  /** An item's earlier versions in the service's order, decrypted; versions from before the vault's last key change and ones that do not decrypt are left out; empty when the item is not held. */
  "itemVersions": { args: { itemId: string }; result: ItemVersionInfo[] };
  /** Item entries changed since `since` (0: all): a poll that changed one item answers one entry. */
  "items": { args: { since?: number }; result: Delta<ItemEntry> };
  /** Item types with their fields, custom field kinds, glyphs, template defaults and generator character sets. */
  "itemsCatalogue": { args: {}; result: Record<string, unknown> };
  /** Joins the organisation of an invitation (its link's token) with the signed-in account, which then waits for an administrator's confirmation there; its own vaults come along. `leave` is the id of the family or team it is in now (`me.team.id`), which joining leaves: the service refuses without it ("leave_organisation"), and refuses an owner whose organisation still has other members ("owner_has_members"). The new organisation's root is pinned as at joining (see `trustState`). */
  "joinOrganisation": { args: { token: string; leave?: string }; result: null };
  /** The fingerprint of the signed-in account's public keys (five groups of four characters). */
  "keyFingerprint": { args: {}; result: string };
  /** Whether key work is running or the service reported key work waiting at the last vault list load (vault keys to hand to people, vaults to give new keys). */
  "keyWorkWaiting": { args: {}; result: boolean };
  /** The stored master password after the system prompt, or null when the prompt was dismissed or there is no desktop host. A missing keyring entry turns quick unlock off. */
  "loadBioSecret": { args: { accountId: string; kind: string }; result: string | null };
  /** Signs the session out, forgets every key and replaces the client with a fresh one (the sign-out finishes on its own). */
  "lock": { args: {}; result: null };
  /** The user's membership status: 'active', 'pending' (waiting for confirmation) or 'suspended'. */
  "memberStatus": { args: {}; result: string };
  /** The three-way merge after a conflict: the base the user edited, their version, and the newer saved one. */
  "mergeItemVersions": { args: { base: Item; mine: Item; theirs: Item }; result: { merged: Item; conflicts: string[] } };
  /** Moves (a new id; the original is deleted) or copies (attachments uploaded again) an item into another vault, re-encrypted with its key. A retry passes the same `idem` and `newId`: the create uses `idem` + ":create" and the delete `idem` + ":delete". */
  "moveItem": { args: { itemId: string; targetVaultId: string; copy?: boolean; idem?: string; newId?: string }; result: ItemEntry };
  /** Any JSON value repaired into a well-formed item. */
  "normalizeItem": { args: { item: unknown }; result: Item };
  /** How organisations read: plans with their labels and wording, role labels, the roles that can be given, status badges, permission bits with descriptions, access presets and policy defaults. */
  "orgCatalogue": { args: {}; result: OrgCatalogue };
  /** The vaults that may hold a vault (or, without `vaultId`, a new one): managed by the user, not the vault or one inside it, and within six levels; depth-first with each one's depth. */
  "parentOptions": { args: { vaultId?: string }; result: { options: { id: string; name: string; depth: number }[] } };
  /** The effective policies: the defaults overlaid with what the organisation saved. */
  "policies": { args: {}; result: Policies };
  /** Does all pending key work now (hands vault keys to people waiting for them, replaces the keys of vaults that lost someone); waits for a run already going and then runs once more. */
  "processKeyWork": { args: {}; result: null };
  /** Quick find: items of every vault outside Recently deleted (archived ones included) whose search text holds the query, newest edit first, at most `limit` (8). */
  "quickFind": { args: { query?: string; limit?: number }; result: { version: number; rows: ItemRow[] } };
  /** Quick import: a CSV or Bitwarden JSON file's items saved one after another into one vault, without the duplicate test; items saved before a failure stay. */
  "quickImport": { args: { vaultId: string; fileName: string; text: string }; result: { saved: number; vaultName: string } };
  /** Reactivates a suspended member, then runs the key work. */
  "reactivateMember": { args: { accountId: string }; result: null };
  /** Signed out: completes a recovery with the code and a new master password, signs in, and answers the new account key for the Recovery Kit. */
  "recoverAccount": { args: { email: string; code: string; password: string }; result: { accountKey: string } };
  /** After a master password change here: stores the new password when quick unlock is on, or turns it off when that fails. */
  "refreshBioSecret": { args: { accountId: string; password: string }; result: null };
  /** Forgets a paired browser: its messages are refused from now on. */
  "removeBrowserPairing": { args: { id: string }; result: null };
  /** Signs a device out and forgets it; it must be confirmed by e-mail to sign in again. */
  "removeDevice": { args: { deviceId: string }; result: null };
  /** Removes a member (or, by e-mail, withdraws an invitation); the vaults they could open get new keys before this returns. */
  "removeMember": { args: { memberId: string }; result: null };
  /** Changes the account holder's name. */
  "rename": { args: { name: string }; result: null };
  /** Renames the organisation; the account record (and the remembered account) follow at once. */
  "renameTeam": { args: { name: string }; result: null };
  /** Asks the service to e-mail a new code for a sign-in that failed with NeedsDeviceCode ("Send a new code"); the service answers alike whether or not it sent one, and refuses with 429 once the account has had its codes for a while. */
  "resendDeviceCode": { args: { pendingId: string }; result: null };
  /** Sends the e-mail confirmation message again. */
  "resendVerification": { args: {}; result: null };
  /** Brings an item back from Recently deleted (`trashed` = null). */
  "restoreItem": { args: { itemId: string; baseRevision?: number }; result: ItemEntry };
  /** Saves the item with the title, fields, custom fields, websites, notes and tags of an earlier version (everything else kept), adding the current password to the history when it differs. */
  "restoreVersion": { args: { itemId: string; revision: number; baseRevision?: number }; result: ItemEntry };
  /** Turns a share link off; it stops working at once. */
  "revokeShare": { args: { id: string }; result: null };
  /** A role's label in the wording of a plan (the signed-in organisation's plan when none is given). */
  "roleLabel": { args: { role: string; plan?: string }; result: string };
  /** Gives a vault a new key: every item is encrypted again and the key sealed to everyone who may use it (retried up to four times while the vault keeps changing). */
  "rotateVault": { args: { vaultId: string }; result: null };
  /** Saves the file read last: new shared vaults first, then each entry in order (attachments uploaded before the item), skipping items the user already had when asked. Running it again after a stop or a cancel continues where it ended; no item is saved twice. Sends `importProgress`. */
  "runImport": { args: ImportChoices; result: ImportOutcome };
  /** Saves a collection in the encrypted preferences, replacing the one with the same id or adding it. */
  "saveCollection": { args: { id: string; name: string; vaults: string[] }; result: null };
  /** Saves the item the editor holds: its password history updated against `base` (the entry the edit started from; none for a new item), then the save based on `base`'s revision. When another device saved meanwhile, the three versions are merged (attachments: theirs, less `removedFiles`, plus `addedFiles`); a merge without conflicts is saved on the newer revision (`merged`), one with conflicts is answered for the user to review, unsaved (`conflicts`, with the newer entry as `current`). Attachments in `removedFiles` are deleted once the item is saved. */
  "saveEditedItem": { args: { vaultId: string; item: Item; base?: ItemEntry | null; addedFiles?: string[]; removedFiles?: string[] }; result: EditedSave };
  /** Creates a group (without `groupId`) or replaces a group's name and members, then runs the key work. */
  "saveGroup": { args: { groupId?: string | null; name: string; memberIds: string[] }; result: null };
  /** Encrypts and saves an item (a create, or an update based on `baseRevision`). A retry of the same write passes the same `idem`, so a write whose answer was lost is not made twice. */
  "saveItem": { args: { vaultId: string; item: Item; baseRevision?: number; idem?: string }; result: ItemEntry };
  /** Saves the organisation's policies (every key known, numbers within the form's ranges); the account record follows, and with it every client's effective policies. */
  "savePolicies": { args: { policies: Partial<Policies> }; result: null };
  /** Stores one of the user's templates in the encrypted preferences (replacing the one with its id, else appending; a missing id gets a new one); names and field names are trimmed and unnamed fields left out. */
  "saveTemplate": { args: { template: Partial<ItemTemplate> }; result: ItemTemplate };
  /** The service's web origin (the API address without its "/api" suffix), for printed links. */
  "serviceOrigin": { args: {}; result: { origin: string } };
  /** Makes a collection (or, with null, all vaults) the one the lists and counts show; saved in the encrypted preferences. */
  "setActiveCollection": { args: { collectionId: string | null }; result: null };
  /** Saves the avatar ({image} or {glyph, color}) in the encrypted preferences; null removes it. */
  "setAvatar": { args: { avatar: unknown }; result: null };
  /** An administrator turns a member's Travel Mode on or off. */
  "setMemberTravel": { args: { accountId: string; on: boolean }; result: null };
  /** Changes a member's role (`memberId`: the account id, or the e-mail of an invitation without an account), then runs the key work. */
  "setRole": { args: { memberId: string; role: 'member' | 'admin' | 'guest' }; result: null };
  /** Sets the organisation's logo (an image data URL) or, with null, removes it. */
  "setTeamLogo": { args: { logo: string | null }; result: null };
  /** Turns the user's Travel Mode on or off: on, vaults not safe for travel leave this device (keys and items); off, they come back. */
  "setTravel": { args: { on: boolean }; result: null };
  /** Replaces a vault's grants, then runs the key work: new people get the key, and the vault gets a new key when someone lost access. */
  "setVaultAccess": { args: { vaultId: string; grants: Grant[] }; result: null };
  /** Tells the client whether the window is visible (polls every 1.5 s) or hidden (every 30 s). */
  "setVisible": { args: { visible: boolean }; result: null };
  /** Turns a private vault (with its items) into a shared one with the given grants, then runs the key work. */
  "shareVault": { args: { vaultId: string; grants: Grant[] }; result: null };
  /** The account's share links, newest first; for an administrator also everyone else's in the organisation. */
  "shares": { args: {}; result: ShareLinkEntry[] };
  /** Counts of the visible items for the sidebar and the narrow home screen: live items, favourites, archive, Recently deleted, and live items per type (catalogue order), template (locale order) and tag (character order). */
  "sidebarCounts": { args: {}; result: SidebarCounts };
  /** Signs in with the master password and account key. A new device first needs the e-mailed code: the call fails with NeedsDeviceCode and `finish` completes it. */
  "signIn": { args: { email: string; password: string; accountKey: string; idpTicket?: string }; result: null };
  /** Creates an account and signs it in on this device; answers the formatted account key for the Recovery Kit. */
  "signUp": { args: { name: string; email: string; password: string; plan?: string; teamName?: string; inviteToken?: string; idpTicket?: string }; result: { accountKey: string } };
  /** The service's logo for a website host as a data URL, or null when there is none or it could not be fetched (never an error). */
  "siteIcon": { args: { host: string }; result: { dataUrl: string } | null };
  /** The SSH keys the agent offers, in offer order: none while locked or when the organisation turned the agent off. */
  "sshAgentIdentities": { args: {}; result: { identities: Array<{ publicKey: string; comment: string }> } };
  /** The SSH agent's signature requests waiting for the person's answer. */
  "sshAgentRequests": { args: {}; result: Array<{ requestId: string; program: string; title: string; host: string }> };
  /** A signature by an offered SSH key (`publicKey`, the key blob in base64) over `data` with the agent protocol's `flags`; asks the person unless allowed for this session. `ok` false when refused, locked or not offered. */
  "sshAgentSign": { args: { publicKey: string; data: string; flags: number; program: string; hostKey?: string; destination?: string }; result: { ok: boolean; signature?: string } };
  /** What the editor fills in from an SSH item's private key: `keyType`, `publicKey` (the authorized_keys line) and `fingerprint` (SHA256:…); or `ok` false with why the key cannot be used (`sshKeyEncrypted`: give its `passphrase`, and `privateKey` comes back without one, to store). */
  "sshKeyDetails": { args: { privateKey: string; passphrase?: string }; result: { ok: boolean; keyType?: string; publicKey?: string; fingerprint?: string; privateKey?: string; code?: string; error?: string } };
  /** Mails the code that closes the account; names the organisation the person would leave, if any. */
  "startClose": { args: {}; result: { leavesTeam?: string } };
  /** Mails a 6-digit code (valid 15 minutes) to the new address. */
  "startEmailChange": { args: { email: string }; result: null };
  /** Administrators: re-wraps a member's key set under a new one-time recovery code, answered here only, for handing to the member. */
  "startRecovery": { args: { accountId: string }; result: { code: string } };
  /** The client's state: whether it is unlocked, its change version, the account record and preferences; `offline` while it was opened from the device's replica because the service could not be reached, `lastSync` (milliseconds, 0 when never) when the replica was last written, and `pendingChanges`, the item changes made offline that wait to be sent. */
  "state": { args: {}; result: ClientState };
  /** Asks the running bulk operation to stop: a countdown ends at once and the item being written is its last. */
  "stopBulk": { args: {}; result: null };
  /** Suspends a member; the vaults they could open get new keys before this returns. */
  "suspendMember": { args: { accountId: string }; result: null };
  /** The organisation record: name, plan, logo and saved policies, the user's role and administrator flag, members (each with their key fingerprint when they have keys), groups and shared vaults. */
  "team": { args: {}; result: OrgRecord };
  /** The organisation's activity log, newest first. */
  "teamActivity": { args: {}; result: ActivityEntry[] };
  /** The organisation's reports: people (last sign-in, recovery, Travel Mode), vault access per person, and whether account recovery is set up. */
  "teamReports": { args: {}; result: OrgReports };
  /** The current one-time code of a stored secret or otpauth:// address, or null when it cannot make one. */
  "totpCode": { args: { stored: string; timeMs?: number }; result: OtpCode | null };
  /** Moves an item to Recently deleted (`trashed` = now). */
  "trashItem": { args: { itemId: string; baseRevision?: number }; result: ItemEntry };
  /** The organisation's root this device pinned (its owner's name and key fingerprint, in the form of the confirm dialog's fingerprint) and the trust warnings: a changed root or administrator, a member whose keys did not verify, an unsigned recovery key, a vault key from an untrusted sender. Each warning's message is a finished sentence naming the person. */
  "trustState": { args: {}; result: TrustState };
  /** Unlocks a remembered account with its master password; with the identity provider's sign-in ticket the account is also linked to it. */
  "unlock": { args: { accountId: string; password: string; idpTicket?: string }; result: null };
  /** Unlocks a remembered account with the stored master password after the system prompt, without the password leaving the core; false when the prompt was dismissed. A password the service refuses (changed on another device) turns quick unlock off. */
  "unlockWithBio": { args: { accountId: string; kind: string }; result: boolean };
  /** Changes a vault's name, description, travel flag or parent (null: top level); absent fields stay as they are. A vault this client does not hold is left alone. */
  "updateVault": { args: { vaultId: string; name?: string; description?: string; travelSafe?: boolean; parentId?: string | null }; result: null };
  /** Encrypts a file on this device and uploads it as an attachment of the item (not yet saved); answers the entry to add to the item's `files`. */
  "uploadAttachment": { args: { vaultId: string; itemId: string; name: string; type?: string; base64: string }; result: FileEntry };
  /** Who may use a shared vault: its grants to everyone, groups and people. */
  "vaultAccess": { args: { vaultId: string }; result: { grants: Grant[] } };
  /** The vault tree walked depth first (primary vault first, then by name; at most six levels): `visible` (default) over the active collection's vaults, `all` over every vault (the move-or-copy target list). Counts are live visible items of the vault (`ownCount`) and of the vault with every vault under it (`count`). */
  "vaultTree": { args: { scope?: 'visible' | 'all' }; result: { version: number; nodes: VaultNodeInfo[] } };
  /** The decrypted vaults (without keys) changed since `since` (0: all). */
  "vaults": { args: { since?: number }; result: Delta<VaultInfo> };
  /** Confirms the account's e-mail address with the code from the confirmation message. */
  "verifyEmail": { args: { code: string }; result: null };
  /** The product name and version of the running core. */
  "version": { args: {}; result: { product: string; version: string } };
  /** The item to save, its password history updated against the previous version. */
  "withPasswordHistory": { args: { previous?: Item | null; item: Item }; result: Item };
}

export interface CoreEvents {
  /** A browser extension asks to be paired: the app asks “Allow {browser} to fill from your vault?” with the code the extension shows. */
  "browserPairingRequest": { pairingId: string; browser: string; code: string };
  /** A pairing was answered or removed; Settings re-reads the paired browsers. */
  "browserPairingsChanged": {};
  /** A bulk operation's counts: after every third item and at the end. */
  "bulkProgress": BulkProgress;
  /** While a bulk operation waits to try a write again: the seconds left, each second; 0 when the wait ends. */
  "bulkRetryCountdown": { seconds: number };
  /** The signed-in client's state changed; re-read what is shown (incremental reads take the last version seen). */
  "changed": { version: number };
  /** An import's progress: entries done (saved or skipped) of the total; at most ten a second, and always the last. */
  "importProgress": { done: number; total: number };
  /** A key-work run started (`running` true) or ended; the administration entry shows its marker while work runs or waits (see `keyWorkWaiting`). */
  "keyWork": { running: boolean };
  /** The service ended the session (renewal refused); the UI locks with its signed-out message. */
  "sessionLost": {};
  /** A program asks the SSH agent for a signature: the app asks “Allow {program} to use “{title}” for {host}?” and answers with answerSshAgentRequest. */
  "sshAgentRequest": { requestId: string; program: string; title: string; host: string };
  /** A signature request was answered, or refused because the vault locked; a prompt still showing it closes. */
  "sshAgentRequestAnswered": { requestId: string };
  /** The organisation changed through this client (members, groups, access, policies, name, logo, Travel Mode); administration screens fetch their record again. */
  "teamChanged": {};
}

export type CoreCommandName = keyof CoreCommands;
export type CoreEventName = keyof CoreEvents;

export const coreCommandNames: readonly CoreCommandName[] = [
  "acceptOrganisationRoot",
  "accessLabel",
  "accountKey",
  "accounts",
  "activity",
  "answerBrowserPairing",
  "answerSshAgentRequest",
  "archiveItem",
  "bioEnabled",
  "bioStatus",
  "blankItem",
  "browserPairings",
  "bulkApply",
  "cancelImport",
  "changeEmail",
  "changePassword",
  "checkBreaches",
  "checkMasterPassword",
  "closeAccount",
  "closeImport",
  "collections",
  "confirmMember",
  "copyAttachment",
  "copyText",
  "creatableVaults",
  "createShareLink",
  "createSharedVault",
  "createVault",
  "deleteAttachment",
  "deleteCollection",
  "deleteGroup",
  "deleteItem",
  "deleteOrphanVault",
  "deleteTemplate",
  "deleteVault",
  "devices",
  "disableBioUnlock",
  "downloadAttachment",
  "duplicateItem",
  "emptyTrash",
  "enableBioUnlock",
  "estimateStrength",
  "exportVault",
  "extensionMessage",
  "favoriteItem",
  "finish",
  "forgetAccount",
  "generatePassword",
  "generateSshKey",
  "generatorDefaults",
  "healthReport",
  "identityProvider",
  "importRead",
  "importReview",
  "importSources",
  "invitation",
  "invite",
  "isAdmin",
  "isValidOtp",
  "item",
  "itemCode",
  "itemFacts",
  "itemFromTemplate",
  "itemList",
  "itemRows",
  "itemVersions",
  "items",
  "itemsCatalogue",
  "joinOrganisation",
  "keyFingerprint",
  "keyWorkWaiting",
  "loadBioSecret",
  "lock",
  "memberStatus",
  "mergeItemVersions",
  "moveItem",
  "normalizeItem",
  "orgCatalogue",
  "parentOptions",
  "policies",
  "processKeyWork",
  "quickFind",
  "quickImport",
  "reactivateMember",
  "recoverAccount",
  "refreshBioSecret",
  "removeBrowserPairing",
  "removeDevice",
  "removeMember",
  "rename",
  "renameTeam",
  "resendDeviceCode",
  "resendVerification",
  "restoreItem",
  "restoreVersion",
  "revokeShare",
  "roleLabel",
  "rotateVault",
  "runImport",
  "saveCollection",
  "saveEditedItem",
  "saveGroup",
  "saveItem",
  "savePolicies",
  "saveTemplate",
  "serviceOrigin",
  "setActiveCollection",
  "setAvatar",
  "setMemberTravel",
  "setRole",
  "setTeamLogo",
  "setTravel",
  "setVaultAccess",
  "setVisible",
  "shareVault",
  "shares",
  "sidebarCounts",
  "signIn",
  "signUp",
  "siteIcon",
  "sshAgentIdentities",
  "sshAgentRequests",
  "sshAgentSign",
  "sshKeyDetails",
  "startClose",
  "startEmailChange",
  "startRecovery",
  "state",
  "stopBulk",
  "suspendMember",
  "team",
  "teamActivity",
  "teamReports",
  "totpCode",
  "trashItem",
  "trustState",
  "unlock",
  "unlockWithBio",
  "updateVault",
  "uploadAttachment",
  "vaultAccess",
  "vaultTree",
  "vaults",
  "verifyEmail",
  "version",
  "withPasswordHistory",
];
