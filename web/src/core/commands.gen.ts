// Generated from the core's command table by zqr-core-api-catalogue; do not edit.
// Regenerate: cmake --build build --target zqr_core_api_docs

/* eslint-disable */
export interface CoreCommands {
  /** The product name and version of the running core. */
  "version": { args: {}; result: { product: string; version: string } };
}

export interface CoreEvents {
  /** The signed-in client's state changed; re-read what is shown (incremental reads take the last version seen). */
  "changed": { version: number };
}

export type CoreCommandName = keyof CoreCommands;
export type CoreEventName = keyof CoreEvents;

export const coreCommandNames: readonly CoreCommandName[] = [
  "version",
];
