// Generated from the core's command table by zqr-core-api-catalogue; do not edit.
// Regenerate: cmake --build build --target zqr_core_api_docs

/* eslint-disable */
export type Delta<T> = { version: number; full: boolean; upserts: { id: string; value: T }[]; removed: string[] };

export type FileEntry = { id: string; name: string; size: number; type: string; key: string };

export type GeneratorOptions = { mode: 'random' | 'memorable' | 'pin'; length: number; words: number; pin: number; digits: boolean; symbols: boolean; similar: boolean; cap: boolean; sep: string; exclude: string };

export type Item = Record<string, unknown> & { id: string; type: string; title: string };

export type ItemEntry = { id: string; vaultId: string; revision: number; trashed: boolean; updatedAt: string; updatedBy: string; item: Item };

export type ItemTemplate = { id: string; name: string; color: string; glyph?: string; fields: { label: string; type: string }[] };

export type OtpCode = { code: string; formatted: string; remain: number; period: number };

export type RememberedAccount = { accountId: string; email: string; name: string; teamName: string; plan: string; avatar: unknown };

export type Strength = { bits: number; lvl: 0 | 1 | 2 | 3 | 4; label: string; pct: number; color: string };

export type VaultInfo = { id: string; kind: 'private' | 'shared'; isPrimary: boolean; name: string; description: string; travelSafe: boolean; keyVersion: number; revision: number; perms: number; parentId: string | null };

export interface CoreCommands {
  /** The signed-in account's formatted account key, for the Recovery Kit; null when unknown. */
  "accountKey": { args: {}; result: string | null };
  /** The accounts remembered on this device (without their account keys). */
  "accounts": { args: {}; result: RememberedAccount[] };
  /** A fresh item of a type with a new id, stamped now. */
  "blankItem": { args: { type: string; editedBy?: string }; result: Item };
  /** Downloads and decrypts an attachment, then uploads it again as a new attachment (new id and key) of another item: what Duplicate does with each file. */
  "copyAttachment": { args: { vaultId: string; itemId: string; file: FileEntry }; result: FileEntry };
  /** The vaults new items may be saved into (the `create` right), in name order, and the primary vault's id. */
  "creatableVaults": { args: {}; result: { vaults: { id: string; name: string; isPrimary: boolean }[]; primaryId: string | null } };
  /** Deletes an attachment's stored bytes from the service. */
  "deleteAttachment": { args: { fileId: string }; result: null };
  /** Deletes an item for good. */
  "deleteItem": { args: { itemId: string }; result: null };
  /** Removes one of the user's templates; items made from it keep their fields. */
  "deleteTemplate": { args: { templateId: string }; result: null };
  /** The editor's starting point for Duplicate: a copy with a new id, " (copy)" after the title, no history, no attachments, stamped now by the signed-in account. */
  "duplicateItem": { args: { item: Item }; result: Item };
  /** The strength estimate every meter shows. */
  "estimateStrength": { args: { password: string }; result: Strength };
  /** Completes a sign-in that failed with NeedsDeviceCode, with the e-mailed code; may be called again after a wrong code. */
  "finish": { args: { pendingId: string; code: string }; result: null };
  /** Removes a remembered account (and its account key) from this device. */
  "forgetAccount": { args: { accountId: string }; result: null };
  /** A new password for the options (missing members take the defaults); empty when random mode has no characters left. */
  "generatePassword": { args: { options?: Partial<GeneratorOptions> }; result: { password: string; options: GeneratorOptions } };
  /** The generator's default options (length from the organisation's policy). */
  "generatorDefaults": { args: {}; result: GeneratorOptions };
  /** Whether a one-time code secret (or otpauth:// address) can make codes. */
  "isValidOtp": { args: { stored: string }; result: boolean };
  /** A new custom item made from one of the user's templates, with a new id, by the signed-in account. */
  "itemFromTemplate": { args: { templateId: string }; result: Item };
  /** Item entries changed since `since` (0: all): a poll that changed one item answers one entry. */
  "items": { args: { since?: number }; result: Delta<ItemEntry> };
  /** Item types with their fields, custom field kinds, glyphs, template defaults and generator character sets. */
  "itemsCatalogue": { args: {}; result: Record<string, unknown> };
  /** The fingerprint of the signed-in account's public keys (five groups of four characters). */
  "keyFingerprint": { args: {}; result: string };
  /** Whether vault keys wait to be handed to new members; this client does no key work yet, so false. */
  "keyWorkWaiting": { args: {}; result: boolean };
  /** Signs the session out, forgets every key and replaces the client with a fresh one (the sign-out finishes on its own). */
  "lock": { args: {}; result: null };
  /** The three-way merge after a conflict: the base the user edited, their version, and the newer saved one. */
  "mergeItemVersions": { args: { base: Item; mine: Item; theirs: Item }; result: { merged: Item; conflicts: string[] } };
  /** Any JSON value repaired into a well-formed item. */
  "normalizeItem": { args: { item: unknown }; result: Item };
  /** Sends the e-mail confirmation message again. */
  "resendVerification": { args: {}; result: null };
  /** Encrypts and saves an item (a create, or an update based on `baseRevision`). */
  "saveItem": { args: { vaultId: string; item: Item; baseRevision?: number }; result: ItemEntry };
  /** Stores one of the user's templates in the encrypted preferences (replacing the one with its id, else appending; a missing id gets a new one); names and field names are trimmed and unnamed fields left out. */
  "saveTemplate": { args: { template: Partial<ItemTemplate> }; result: ItemTemplate };
  /** The service's web origin (the API address without its "/api" suffix), for printed links. */
  "serviceOrigin": { args: {}; result: { origin: string } };
  /** Tells the client whether the window is visible (polls every 1.5 s) or hidden (every 30 s). */
  "setVisible": { args: { visible: boolean }; result: null };
  /** Signs in with the master password and account key. A new device first needs the e-mailed code: the call fails with NeedsDeviceCode and `finish` completes it. */
  "signIn": { args: { email: string; password: string; accountKey: string }; result: null };
  /** Creates an account and signs it in on this device; answers the formatted account key for the Recovery Kit. */
  "signUp": { args: { name: string; email: string; password: string; plan?: string; teamName?: string; inviteToken?: string }; result: { accountKey: string } };
  /** The client's state: whether it is unlocked, its change version, the account record and preferences. */
  "state": { args: {}; result: { unlocked: boolean; version: number; accountId: string; me: unknown; prefs: unknown } };
  /** The current one-time code of a stored secret or otpauth:// address, or null when it cannot make one. */
  "totpCode": { args: { stored: string; timeMs?: number }; result: OtpCode | null };
  /** Unlocks a remembered account with its master password. */
  "unlock": { args: { accountId: string; password: string }; result: null };
  /** Encrypts a file on this device and uploads it as an attachment of the item (not yet saved); answers the entry to add to the item's `files`. */
  "uploadAttachment": { args: { vaultId: string; itemId: string; name: string; type?: string; base64: string }; result: FileEntry };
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
  /** The signed-in client's state changed; re-read what is shown (incremental reads take the last version seen). */
  "changed": { version: number };
  /** The service ended the session (renewal refused); the UI locks with its signed-out message. */
  "sessionLost": {};
}

export type CoreCommandName = keyof CoreCommands;
export type CoreEventName = keyof CoreEvents;

export const coreCommandNames: readonly CoreCommandName[] = [
  "accountKey",
  "accounts",
  "blankItem",
  "copyAttachment",
  "creatableVaults",
  "deleteAttachment",
  "deleteItem",
  "deleteTemplate",
  "duplicateItem",
  "estimateStrength",
  "finish",
  "forgetAccount",
  "generatePassword",
  "generatorDefaults",
  "isValidOtp",
  "itemFromTemplate",
  "items",
  "itemsCatalogue",
  "keyFingerprint",
  "keyWorkWaiting",
  "lock",
  "mergeItemVersions",
  "normalizeItem",
  "resendVerification",
  "saveItem",
  "saveTemplate",
  "serviceOrigin",
  "setVisible",
  "signIn",
  "signUp",
  "state",
  "totpCode",
  "unlock",
  "uploadAttachment",
  "vaults",
  "verifyEmail",
  "version",
  "withPasswordHistory",
];
