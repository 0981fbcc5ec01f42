// Types of sharePayload.js (plain JavaScript so Node runs the same file in tests).
export interface SharedItem {
  type?: string;
  title?: string;
  urls?: unknown[];
  notes?: string;
  tags?: string[];
  fields?: Record<string, unknown>;
  custom?: { label?: string; value?: string; kind?: string; type?: string }[];
  sharedBy?: string;
}
export function readySodium(): Promise<unknown>;
export function normaliseEmail(email: string | null | undefined): string;
export function deriveShareKey(secret: string, email: string | null | undefined): Promise<Uint8Array>;
export function openSharePayload(
  shareId: string,
  secret: string,
  email: string | null | undefined,
  payload: unknown,
): Promise<SharedItem>;
