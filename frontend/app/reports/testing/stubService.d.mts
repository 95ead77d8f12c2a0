export interface StubRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: Uint8Array & { toString(encoding: string): string };
}
export interface StubService {
  origin: string;
  requests: StubRequest[];
  answerNext(...answers: { status: number; body?: unknown }[]): void;
  json(index: number): Record<string, unknown>;
  close(): Promise<void>;
}
export function startStubService(): Promise<StubService>;
