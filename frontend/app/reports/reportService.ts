// The report service. This program has no maker's service of its own: the
// host comes from the page's host configuration, and without one a send
// ends as a network failure without any request.

export class NoReportService extends Error {
  constructor() {
    super('no report service is configured');
  }
}

let origin: Promise<string | null> | null = null;

export function reportOrigin(): Promise<string | null> {
  origin ??= (async () => {
    try {
      const answer = await fetch('/host-config.json');
      const config = (await answer.json()) as { reportOrigin?: unknown };
      return typeof config.reportOrigin === 'string' && config.reportOrigin !== '' ? config.reportOrigin.replace(/\/+$/, '') : null;
    } catch {
      return null;
    }
  })();
  return origin;
}

// Tests point the service elsewhere, or (null) start over.
export function overrideReportOrigin(value: string | null | undefined): void {
  origin = value === undefined ? null : Promise.resolve(value);
}

export async function serviceRequest(path: string, init: RequestInit): Promise<Response> {
  const base = await reportOrigin();
  if (!base) throw new NoReportService();
  return fetch(base + path, init);
}

export async function readJson(response: Response): Promise<Record<string, unknown> | null> {
  try {
    const value = await response.json();
    return value && typeof value === 'object' ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}
