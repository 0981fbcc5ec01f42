// The share page's own way to the service: the public link routes on the API of the origin that
// served the page, without a session, cookies or referrer. The link secret is never part of a
// request.
export class ShareRequestError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

export interface PublicShareRecord {
  locked: boolean;
  sharedBy?: string;
  expiresAt?: string;
  viewsLeft?: number | null;
  payload?: unknown;
}

export function apiBase(): string {
  return `${window.location.origin}/api`;
}

async function request(method: 'GET' | 'POST', path: string, body?: unknown): Promise<unknown> {
  let response: Response;
  try {
    response = await fetch(`${apiBase()}${path}`, {
      method,
      headers: body === undefined ? undefined : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      credentials: 'omit',
      referrerPolicy: 'no-referrer',
      cache: 'no-store',
    });
  } catch {
    throw new ShareRequestError(0, 'The service can’t be reached. Check your connection and try again.');
  }
  const text = await response.text();
  let json: unknown = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    json = null;
  }
  if (!response.ok) {
    const detail = json && typeof json === 'object' && 'detail' in json ? String((json as { detail: unknown }).detail) : '';
    throw new ShareRequestError(response.status, detail || 'Something went wrong.');
  }
  return json;
}

const linkPath = (id: string) => `/v1/s/${encodeURIComponent(id)}`;

export const shareApi = {
  record: (id: string) => request('GET', linkPath(id)) as Promise<PublicShareRecord>,
  sendCode: (id: string, email: string) => request('POST', `${linkPath(id)}/code`, { email }),
  verify: (id: string, email: string, code: string) =>
    request('POST', `${linkPath(id)}/verify`, { email, code }) as Promise<PublicShareRecord>,
};
