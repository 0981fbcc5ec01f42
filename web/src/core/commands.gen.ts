// Generated from the core's command table by zqr-core-api-catalogue; do not edit.
// Regenerate: cmake --build build --target zqr_core_api_docs

/* eslint-disable */
export type GeneratorOptions = { mode: 'random' | 'memorable' | 'pin'; length: number; words: number; pin: number; digits: boolean; symbols: boolean; similar: boolean; cap: boolean; sep: string; exclude: string };

export type Item = Record<string, unknown> & { id: string; type: string; title: string };

export type OtpCode = { code: string; formatted: string; remain: number; period: number };

export type Strength = { bits: number; lvl: 0 | 1 | 2 | 3 | 4; label: string; pct: number; color: string };

export interface CoreCommands {
  /** A fresh item of a type with a new id, stamped now. */
  "blankItem": { args: { type: string; editedBy?: string }; result: Item };
  /** The strength estimate every meter shows. */
  "estimateStrength": { args: { password: string }; result: Strength };
  /** A new password for the options (missing members take the defaults); empty when random mode has no characters left. */
  "generatePassword": { args: { options?: Partial<GeneratorOptions> }; result: { password: string; options: GeneratorOptions } };
  /** The generator's default options (length from the organisation's policy). */
  "generatorDefaults": { args: {}; result: GeneratorOptions };
  /** Whether a one-time code secret (or otpauth:// address) can make codes. */
  "isValidOtp": { args: { stored: string }; result: boolean };
  /** Item types with their fields, custom field kinds, glyphs, template defaults and generator character sets. */
  "itemsCatalogue": { args: {}; result: Record<string, unknown> };
  /** The three-way merge after a conflict: the base the user edited, their version, and the newer saved one. */
  "mergeItemVersions": { args: { base: Item; mine: Item; theirs: Item }; result: { merged: Item; conflicts: string[] } };
  /** Any JSON value repaired into a well-formed item. */
  "normalizeItem": { args: { item: unknown }; result: Item };
  /** The current one-time code of a stored secret or otpauth:// address, or null when it cannot make one. */
  "totpCode": { args: { stored: string; timeMs?: number }; result: OtpCode | null };
  /** The product name and version of the running core. */
  "version": { args: {}; result: { product: string; version: string } };
  /** The item to save, its password history updated against the previous version. */
  "withPasswordHistory": { args: { previous?: Item | null; item: Item }; result: Item };
}

export interface CoreEvents {
  /** The signed-in client's state changed; re-read what is shown (incremental reads take the last version seen). */
  "changed": { version: number };
}

export type CoreCommandName = keyof CoreCommands;
export type CoreEventName = keyof CoreEvents;

export const coreCommandNames: readonly CoreCommandName[] = [
  "blankItem",
  "estimateStrength",
  "generatePassword",
  "generatorDefaults",
  "isValidOtp",
  "itemsCatalogue",
  "mergeItemVersions",
  "normalizeItem",
  "totpCode",
  "version",
  "withPasswordHistory",
];
