export * from './appError';
export * from './openError';
export * from './debugLog';
export * from './plainWords';
