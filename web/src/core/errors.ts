// The core's failures, as the UI receives them: {name, message, code, status, body} plus the
// typed-error data (ConflictError.current, NeedsDeviceCode.pendingId/maskedEmail/email).

export const somethingWentWrong = 'Something went wrong.';

export interface CoreErrorObject {
  name: string;
  message: string;
  code: string | null;
  status: number | null;
  body: unknown;
  [member: string]: unknown;
}

export class CoreError extends Error {
  readonly code: string | null;
  readonly status: number | null;
  readonly body: unknown;
  readonly data: Record<string, unknown>;

  constructor(object: Partial<CoreErrorObject>) {
    super(typeof object.message === 'string' && object.message ? object.message : somethingWentWrong);
    this.name = typeof object.name === 'string' ? object.name : 'Error';
    this.code = typeof object.code === 'string' ? object.code : null;
    this.status = typeof object.status === 'number' ? object.status : null;
    this.body = object.body ?? null;
    const { name: _n, message: _m, code: _c, status: _s, body: _b, ...data } = object;
    this.data = data;
  }
}

// Whatever a transport rejected with, as a CoreError.
export function toCoreError(reason: unknown): CoreError {
  if (reason instanceof CoreError) return reason;
  if (reason && typeof reason === 'object' && 'name' in reason && 'message' in reason) {
    return new CoreError(reason as Partial<CoreErrorObject>);
  }
  if (typeof reason === 'string' && reason) return new CoreError({ message: reason });
  return new CoreError({});
}

export function isConflictError(e: unknown): e is CoreError & { data: { current: unknown } } {
  return e instanceof CoreError && e.name === 'ConflictError';
}

export function isNeedsDeviceCode(
  e: unknown,
): e is CoreError & { data: { pendingId: string; maskedEmail: string; email: string } } {
  return e instanceof CoreError && e.name === 'NeedsDeviceCode';
}
