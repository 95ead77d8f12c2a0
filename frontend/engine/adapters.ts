// Chooses the engine implementation at start. Only the native adapter ships;
// the engine module itself is fetched on first use so the main bundle stays
// small.
import { nativeIpc } from './ipc';
import type { EngineConfig, PdfEngine } from './types';

export interface RuntimeAdapter {
  runtime: string;
  priority: number;
  name: string;
  isAvailable(): boolean;
  createEngine(config?: Partial<EngineConfig>): Promise<PdfEngine>;
}

export interface RegistryConfig {
  autoDetect: boolean;
  preferNative: boolean;
  fallbackRuntime: string;
  detectionTimeout: number;
  logLevel: 'error' | 'warning' | 'info' | 'debug';
}

export const DEFAULT_REGISTRY_CONFIG: RegistryConfig = {
  autoDetect: true,
  preferNative: true,
  fallbackRuntime: 'browser-test',
  detectionTimeout: 1000,
  logLevel: 'warning',
};

export class RuntimeAdapterRegistry {
  private readonly adapters = new Map<string, RuntimeAdapter>();
  constructor(readonly config: RegistryConfig = { ...DEFAULT_REGISTRY_CONFIG }) {}

  register(adapter: RuntimeAdapter): void {
    if (this.adapters.has(adapter.runtime)) {
      console.warn(`Overwriting existing adapter for runtime: ${adapter.runtime}`);
    }
    this.adapters.set(adapter.runtime, adapter);
  }

  get(runtime: string): RuntimeAdapter | undefined {
    return this.adapters.get(runtime);
  }

  available(): RuntimeAdapter[] {
    return [...this.adapters.values()].filter((a) => a.isAvailable()).sort((a, b) => b.priority - a.priority);
  }

  recommended(): RuntimeAdapter | undefined {
    const list = this.available();
    if (this.config.preferNative) {
      const native = list.find((a) => a.runtime === 'native');
      if (native) return native;
    }
    return list[0];
  }
}

function nativeAvailable(): boolean {
  return typeof window !== 'undefined' && nativeIpc() !== undefined;
}

const loadNativeEngine = () => import('./NativePdfEngine');

// Start-up asks for the engine module while the application chunk is still
// on its way, so creating the engine after the first render finds it loaded
// instead of waiting for one more fetch.
export function prefetchNativeEngine(): void {
  if (nativeAvailable()) loadNativeEngine().catch(() => undefined);
}

export const nativeAdapter: RuntimeAdapter = {
  runtime: 'native',
  priority: 100,
  name: 'Folivane native core',
  isAvailable: nativeAvailable,
  async createEngine(config) {
    const { NativePdfEngine } = await loadNativeEngine();
    return NativePdfEngine.create(config);
  },
};

export class EngineManager {
  readonly registry: RuntimeAdapterRegistry;
  constructor(registry = new RuntimeAdapterRegistry()) {
    this.registry = registry;
  }

  // The native adapter only where the page has the core's bridge.
  initialize(): void {
    if (nativeAdapter.isAvailable()) this.registry.register(nativeAdapter);
  }

  async createEngineWithRecommendedAdapter(config?: Partial<EngineConfig>): Promise<PdfEngine> {
    const adapter = this.registry.recommended();
    if (!adapter) throw new Error('No runtime adapters available');
    return adapter.createEngine(config);
  }
}
