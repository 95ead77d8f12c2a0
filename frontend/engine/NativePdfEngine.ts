// The product's engine: every operation becomes one or more commands of the
// native core. Loaded in a chunk of its own the first time an engine is made.
import { t } from '../i18n';
import { invokeCommand, invokeQuietly } from './bridge';
import { describeError, openErrorFromRejection, reportFallback } from './errors';
import { nativeIpc } from './ipc';
import {
  annotationFrom,
  base64Bytes,
  decodeRawPage,
  fileNameOf,
  formWriteRequest,
  sessionArgs,
  textSpanFrom,
  viewerDocumentFrom,
  viewerPages,
  type NativeDocumentInfo,
  type NativeXfaTextLoss,
} from './nativeDocument';
import { CANCELLED, openWithPasswordRetry } from './passwordPrompt';
import {
  fail,
  ok,
  type Annotation,
  type AnnotationEngine,
  type DocumentEngine,
  type DocumentSource,
  type EngineConfig,
  type EngineInfo,
  type EngineResult,
  type FormEngine,
  type FormField,
  type LoadOptions,
  type OutlineItem,
  type PdfAValidation,
  type PdfEngine,
  type QueryEngine,
  type ReadOptions,
  type RenderEngine,
  type TransformEngine,
  type ValidationEngine,
  type ViewerDocument,
  type XfaConversion,
} from './types';

const ANNOTATION_TYPES = ['text', 'highlight', 'underline', 'strikeout', 'freehand', 'freetext', 'stamp', 'ink', 'redaction', 'square', 'circle', 'line'];
const FIELD_TYPES = ['text', 'checkbox', 'radio', 'combo', 'list'];

const notImplemented = <T>(operation: string): Promise<EngineResult<T>> =>
  Promise.resolve(fail<T>('not-implemented', `${operation} is not implemented by the native engine`));

// Runs a command-backed operation: a rejection becomes a failed result whose
// message is the rejection's text.
async function guarded<T>(body: () => Promise<T>): Promise<EngineResult<T>> {
  try {
    return ok(await body());
  } catch (reason) {
    return fail('internal-error', describeError(reason));
  }
}

function hasPage(document: ViewerDocument, pageIndex: number): boolean {
  return Number.isInteger(pageIndex) && pageIndex >= 0 && pageIndex < document.pages.length;
}

function withInfo(document: ViewerDocument, info: NativeDocumentInfo): ViewerDocument {
  return { ...document, pages: viewerPages(info.pages ?? []) };
}

class NativeDocumentEngine implements DocumentEngine {
  async loadDocument(source: DocumentSource, options: LoadOptions = {}): Promise<EngineResult<ViewerDocument>> {
    if (typeof source !== 'string') return fail('not-implemented', 'loadDocument from binary data not supported');
    const path = source;
    if (options.attachSession !== undefined) {
      try {
        const info = await invokeCommand<NativeDocumentInfo>('activate_session', { sessionId: options.attachSession });
        return ok(viewerDocumentFrom(info, path, info.modified === true));
      } catch (reason) {
        return fail('internal-error', describeError(reason));
      }
    }
    try {
      const opened = await openWithPasswordRetry(
        (password) =>
          invokeCommand<NativeDocumentInfo>('open_pdf', password === undefined ? { path } : { path, password }),
        fileNameOf(path),
      );
      if (opened === CANCELLED) return fail('cancelled', 'Opening was cancelled at the password prompt');
      if (opened.access?.read_only) {
        reportFallback({
          source: 'open_pdf',
          title: t('passwordPrompt.readOnlyTitle'),
          message: t('passwordPrompt.readOnlyMessage'),
          code: 'DOCUMENT_READ_ONLY',
          taxonomy: 'native_runtime_failure.fs_permission',
        });
      }
      // Told once, at the open: the saves and the signing of this file work
      // on what was repaired.
      if (opened.repaired) {
        reportFallback({
          source: 'open_pdf',
          title: t('fallbacks.repairedTitle'),
          message: t('fallbacks.repairedMessage'),
          code: 'DOCUMENT_REPAIRED',
          severity: 'info',
          taxonomy: 'parser_crash.invalid_object',
        });
      }
      return ok(viewerDocumentFrom(opened, path));
    } catch (reason) {
      const error = openErrorFromRejection(reason);
      return fail('internal-error', error.code, error);
    }
  }
  async closeDocument(): Promise<EngineResult<void>> {
    return ok(undefined);
  }
  async saveDocument(_document: ViewerDocument, path?: string): Promise<EngineResult<void>> {
    if (!path) return fail('not-implemented', 'saveDocument without a path is not implemented');
    return guarded(async () => {
      await invokeCommand('save_pdf', { path });
    });
  }
  async isDocumentLoaded(): Promise<EngineResult<boolean>> {
    return ok(true);
  }
  async getMetadata(document: ViewerDocument) {
    return ok(document.metadata);
  }
  async updateMetadata(document: ViewerDocument, changes: Partial<ViewerDocument['metadata']>) {
    return ok({ ...document, metadata: { ...document.metadata, ...changes } });
  }
  async getDocumentState(document: ViewerDocument) {
    return ok(document.state);
  }
  async updateDocumentState(document: ViewerDocument, changes: Partial<ViewerDocument['state']>) {
    return ok({ ...document, state: { ...document.state, ...changes } });
  }
  async getFileSize(document: ViewerDocument) {
    return ok(document.fileSize);
  }
  async isModified(document: ViewerDocument) {
    return ok(document.isModified);
  }
  async getPageCount(document: ViewerDocument) {
    return ok(document.pages.length);
  }
  async compareDocuments(a: ViewerDocument, b: ViewerDocument) {
    return ok(a.id === b.id && a.contentHash === b.contentHash);
  }
  async validateDocument(document: ViewerDocument) {
    return ok(document.pages.length > 0 && document.id !== '');
  }
  async getOutline(document: ViewerDocument): Promise<EngineResult<OutlineItem[]>> {
    type Raw = { title: string; page_index: number | null; top?: number | null; children?: Raw[] };
    // An answer without "top" leads to the top of the page.
    const map = (items: Raw[]): OutlineItem[] =>
      items.map((i) => ({ title: i.title, pageIndex: i.page_index, top: i.top === undefined ? 0 : i.top, children: map(i.children ?? []) }));
    return guarded(async () =>
      map(await invokeCommand<Raw[]>('get_outline', { documentId: document.id, ...sessionArgs(document.backendSession) })),
    );
  }
}

class NativeRenderEngine implements RenderEngine {
  async renderPage(document: ViewerDocument, pageIndex: number, width: number, _height?: number, options: ReadOptions = {}): Promise<EngineResult<Uint8Array>> {
    if (!hasPage(document, pageIndex)) return fail('page-not-found', `Page ${pageIndex} not found`);
    const pageWidth = document.pages[pageIndex].size.width;
    const scale = pageWidth > 0 ? width / pageWidth : 1;
    return guarded(async () => {
      const answer = await invokeCommand<{ data_base64: string }>(
        'render_page',
        { pageIndex, scale, ...sessionArgs(document.backendSession) },
        options.changeMark === undefined ? {} : { changeMark: options.changeMark },
      );
      return base64Bytes(answer.data_base64);
    });
  }
  async renderPageRaw(document: ViewerDocument, pageIndex: number, scale: number) {
    return guarded(async () => decodeRawPage(await invokeQuietly<ArrayBuffer>('render_page_raw', { pageIndex, scale, ...sessionArgs(document.backendSession) })));
  }
  async renderPages(document: ViewerDocument, indices: number[], width: number, height: number) {
    const out: Uint8Array[] = [];
    for (const index of indices) {
      const r = await this.renderPage(document, index, width, height);
      if (!r.success) return r;
      out.push(r.value);
    }
    return ok(out);
  }
  async getThumbnail(document: ViewerDocument, pageIndex: number, _width?: number, _height?: number): Promise<EngineResult<Uint8Array>> {
    if (pageIndex < 0) return fail('page-not-found', `Page ${pageIndex} not found`);
    return guarded(async () => {
      const answer = await invokeQuietly<{ data_base64: string }>('render_thumbnail', { pageIndex, ...sessionArgs(document.backendSession) });
      return base64Bytes(answer.data_base64);
    });
  }
  async getThumbnailRaw(document: ViewerDocument, pageIndex: number): Promise<EngineResult<Uint8Array>> {
    if (pageIndex < 0) return fail('page-not-found', `Page ${pageIndex} not found`);
    return guarded(async () => new Uint8Array(await invokeQuietly<ArrayBuffer>('render_thumbnail_raw', { pageIndex, ...sessionArgs(document.backendSession) })));
  }
  async getThumbnails(document: ViewerDocument, indices: number[], width: number, height: number) {
    const out: Uint8Array[] = [];
    for (const index of indices) {
      const r = await this.getThumbnail(document, index, width, height);
      if (!r.success) return r;
      out.push(r.value);
    }
    return ok(out);
  }
  async getAllThumbnails(document: ViewerDocument, width: number, height: number) {
    return this.getThumbnails(document, document.pages.map((p) => p.index), width, height);
  }
  async getPageDimensions(document: ViewerDocument, pageIndex: number) {
    if (!hasPage(document, pageIndex)) return fail<{ width: number; height: number }>('page-not-found', `Page ${pageIndex} not found`);
    return ok(document.pages[pageIndex].size);
  }
  async getPageRotation(document: ViewerDocument, pageIndex: number) {
    if (!hasPage(document, pageIndex)) return fail<number>('page-not-found', `Page ${pageIndex} not found`);
    return ok(document.pages[pageIndex].rotation);
  }
  async getPageMetadata(document: ViewerDocument, pageIndex: number) {
    if (!hasPage(document, pageIndex)) return fail<ViewerDocument['pages'][number]['metadata']>('page-not-found', `Page ${pageIndex} not found`);
    return ok(document.pages[pageIndex].metadata);
  }
  async updatePageMetadata(document: ViewerDocument, pageIndex: number, changes: Partial<ViewerDocument['pages'][number]['metadata']>) {
    if (!hasPage(document, pageIndex)) return fail<ViewerDocument>('page-not-found', `Page ${pageIndex} not found`);
    const pages = document.pages.map((p) => (p.index === pageIndex ? { ...p, metadata: { ...p.metadata, ...changes } } : p));
    return ok({ ...document, pages });
  }
  getSupportedFormats() {
    return ['png', 'jpeg'];
  }
  getMaxRenderDpi() {
    return 300;
  }
  getRecommendedRenderDpi() {
    return 150;
  }
  isHardwareAccelerated() {
    return false;
  }
  async clearCache() {
    return ok(undefined);
  }
}

class NativeAnnotationEngine implements AnnotationEngine {
  async loadAnnotations(document: ViewerDocument, pageIndex: number | null) {
    return guarded(async () =>
      (await invokeCommand<Record<string, unknown>[]>('get_annotations', { pageIndex, ...sessionArgs(document.backendSession) })).map(annotationFrom),
    );
  }
  async createAnnotation(
    _document: ViewerDocument,
    pageIndex: number,
    type: string,
    rect: { x: number; y: number },
    properties: Partial<Annotation> = {},
  ): Promise<EngineResult<Annotation>> {
    if (type !== 'text') return fail('not-implemented', 'Only text annotations are supported in Phase 2');
    return guarded(async () => {
      await invokeCommand('add_comment_annotation', { pageIndex, x: rect.x, y: rect.y, text: properties.contents ?? '' });
      const epoch = new Date(0);
      return {
        id: 'pending-refetch',
        pageIndex,
        type,
        rect,
        contents: properties.contents ?? '',
        author: properties.author ?? '',
        color: '#FFD700',
        visible: true,
        locked: false,
        createdAt: epoch,
        modifiedAt: epoch,
        opacity: 1,
        status: 'open',
      };
    });
  }
  async updateAnnotation(_document: ViewerDocument, id: string, changes: Partial<Annotation>) {
    return guarded(async () => {
      if (changes.contents !== undefined) {
        await invokeCommand('update_annotation_contents', { annotationId: id, contents: changes.contents });
      }
      return { id };
    });
  }
  async deleteAnnotation(_document: ViewerDocument, id: string) {
    return guarded(async () => {
      await invokeCommand('delete_annotation', { annotationId: id });
    });
  }
  async getAnnotation(document: ViewerDocument, id: string): Promise<EngineResult<Annotation>> {
    const found = document.annotations.find((a) => a.id === id);
    return found ? ok(found) : fail('internal-error', `Annotation ${id} not found`);
  }
  async getAllAnnotations(document: ViewerDocument) {
    return ok(document.annotations);
  }
  async getAnnotationsForPage(document: ViewerDocument, pageIndex: number) {
    return ok(document.annotations.filter((a) => a.pageIndex === pageIndex));
  }
  async getAnnotationsByType(document: ViewerDocument, type: string) {
    return ok(document.annotations.filter((a) => a.type === type));
  }
  async findAnnotations(document: ViewerDocument, query: Partial<Annotation>) {
    const entries = Object.entries(query) as [keyof Annotation, unknown][];
    return ok(document.annotations.filter((a) => entries.every(([k, v]) => a[k] === v)));
  }
  async searchAnnotations(document: ViewerDocument, text: string, caseSensitive = false) {
    const needle = caseSensitive ? text : text.toLowerCase();
    return ok(
      document.annotations.filter((a) => {
        const hay = a.contents ?? '';
        return (caseSensitive ? hay : hay.toLowerCase()).includes(needle);
      }),
    );
  }
  async getAnnotationStats(document: ViewerDocument) {
    const byType: Record<string, number> = {};
    const byPage: Record<number, number> = {};
    for (const a of document.annotations) {
      byType[a.type] = (byType[a.type] ?? 0) + 1;
      byPage[a.pageIndex] = (byPage[a.pageIndex] ?? 0) + 1;
    }
    return ok({ total: document.annotations.length, byType, byPage });
  }
  getSupportedAnnotationTypes() {
    return ANNOTATION_TYPES;
  }
}

class NativeFormEngine implements FormEngine {
  async setFormFieldValue(document: ViewerDocument, fieldId: string, value: unknown): Promise<EngineResult<FormField>> {
    const field = document.formFields.find((f) => f.id === fieldId);
    if (!field) return fail('internal-error', `Form field ${fieldId} not found`);
    return guarded(async () => {
      await invokeCommand('set_form_value', { request: formWriteRequest(field, value) });
      return { ...field, value };
    });
  }
  private find(document: ViewerDocument, fieldId: string): EngineResult<FormField> {
    const field = document.formFields.find((f) => f.id === fieldId);
    return field ? ok(field) : fail('internal-error', `Form field ${fieldId} not found`);
  }
  async getFormField(document: ViewerDocument, fieldId: string) {
    return this.find(document, fieldId);
  }
  async getFormFieldValue(document: ViewerDocument, fieldId: string): Promise<EngineResult<unknown>> {
    const r = this.find(document, fieldId);
    return r.success ? ok(r.value.value) : r;
  }
  async validateFormField(document: ViewerDocument, fieldId: string): Promise<EngineResult<boolean>> {
    const r = this.find(document, fieldId);
    if (!r.success) return r;
    return ok(!r.value.required || (r.value.value !== '' && r.value.value !== null && r.value.value !== undefined));
  }
  async validateAllFormFields(document: ViewerDocument): Promise<EngineResult<boolean>> {
    for (const f of document.formFields) {
      const r = await this.validateFormField(document, f.id);
      if (!r.success || !r.value) return r;
    }
    return ok(true);
  }
  async getAllFormFields(document: ViewerDocument) {
    return ok(document.formFields);
  }
  async getFormFieldsForPage(document: ViewerDocument, pageIndex: number) {
    return ok(document.formFields.filter((f) => f.pageIndex === pageIndex));
  }
  async getFormFieldsByType(document: ViewerDocument, type: string) {
    return ok(document.formFields.filter((f) => f.type === type));
  }
  async findFormFields(document: ViewerDocument, query: Partial<FormField>) {
    const entries = Object.entries(query) as [keyof FormField, unknown][];
    return ok(document.formFields.filter((f) => entries.every(([k, v]) => f[k] === v)));
  }
  async searchFormFields(document: ViewerDocument, text: string) {
    const needle = text.toLowerCase();
    return ok(
      document.formFields.filter(
        (f) => f.name.toLowerCase().includes(needle) || (typeof f.value === 'string' && f.value.toLowerCase().includes(needle)),
      ),
    );
  }
  getSupportedFieldTypes() {
    return FIELD_TYPES;
  }
}

class NativeQueryEngine implements QueryEngine {
  async extractAllText(document: ViewerDocument) {
    return guarded(async () => {
      const texts: string[] = [];
      for (const page of document.pages) {
        texts.push(String(await invokeCommand<string>('extract_page_text', { pageIndex: page.index, ...sessionArgs(document.backendSession) })).trim());
      }
      return texts.join('\n\n\f\n\n');
    });
  }
  async extractTextFromPages(document: ViewerDocument, indices: number[]) {
    return guarded(async () => {
      const out: Record<number, string> = {};
      for (const pageIndex of indices) out[pageIndex] = String(await invokeCommand<string>('extract_page_text', { pageIndex, ...sessionArgs(document.backendSession) }));
      return out;
    });
  }
  async extractPageTextSpans(document: ViewerDocument, pageIndex: number) {
    return guarded(async () =>
      (await invokeCommand<Record<string, unknown>[]>('get_page_text_spans', { pageIndex, ...sessionArgs(document.backendSession) })).map(textSpanFrom),
    );
  }
  searchText(): Promise<EngineResult<unknown[]>> {
    return notImplemented('searchText');
  }
}

class NativeTransformEngine implements TransformEngine {
  async flattenXfa(document: ViewerDocument, acceptTextLoss = false): Promise<EngineResult<XfaConversion>> {
    return guarded(async (): Promise<XfaConversion> => {
      const answer = await invokeCommand<NativeDocumentInfo | NativeXfaTextLoss>('flatten_xfa', acceptTextLoss ? { acceptTextLoss } : {});
      if ('text_loss' in answer) {
        return { kind: 'textLoss', shownWords: answer.text_loss.shown_words, convertedWords: answer.text_loss.converted_words };
      }
      const info = answer;
      const metadata = { ...document.metadata };
      if (info.title) metadata.title = info.title;
      if (info.author) metadata.author = info.author;
      return {
        kind: 'converted',
        document: {
          ...withInfo(document, info),
          metadata,
          xfaDetected: info.xfa_detected ?? false,
          xfaNotice: info.xfa_notice ?? null,
          activeContent: undefined,
          isModified: true,
        },
      };
    });
  }
  async reorderPages(document: ViewerDocument, newOrder: number[]): Promise<EngineResult<ViewerDocument>> {
    if (newOrder.some((i) => !hasPage(document, i))) return fail('page-not-found', 'Invalid page index in new order');
    return guarded(async () => withInfo(document, await invokeCommand<NativeDocumentInfo>('reorder_pages', { newOrder })));
  }
  async deletePages(document: ViewerDocument, indices: number[]) {
    const drop = new Set(indices);
    const pages = document.pages.filter((p) => !drop.has(p.index)).map((p, index) => ({ ...p, index }));
    return ok({ ...document, pages });
  }
  async rotatePages(document: ViewerDocument, indices: number[], angle: number) {
    const turn = new Set(indices);
    const pages = document.pages.map((p) =>
      turn.has(p.index) ? { ...p, rotation: (((p.rotation + angle) % 360) + 360) % 360 } : p,
    );
    return ok({ ...document, pages });
  }
  async duplicatePages(document: ViewerDocument, indices: number[]) {
    const copies = indices.filter((i) => hasPage(document, i)).map((i) => ({ ...document.pages[i] }));
    const pages = [...document.pages, ...copies].map((p, index) => ({
      ...p,
      index,
      metadata: { ...p.metadata, label: String(index + 1) },
    }));
    return ok({ ...document, pages });
  }
  insertPages(): Promise<EngineResult<ViewerDocument>> {
    return notImplemented('insertPages');
  }
}

class NativeValidationEngine implements ValidationEngine {
  async validatePdfA(document: ViewerDocument): Promise<EngineResult<PdfAValidation>> {
    type Issue = { rule: string; severity: string; message: string; location: unknown };
    type Raw = { compliant: boolean; conformance_level: string | null; issues: Issue[] };
    return guarded(async () => {
      const r = await invokeCommand<Raw>('validate_pdfa', {});
      return {
        isValid: r.compliant,
        complianceLevel: r.conformance_level ?? document.metadata.custom.pdfaLevel ?? 'unknown',
        errors: r.issues.map((i) => ({ code: i.rule, description: i.message, severity: i.severity, location: i.location })),
        warnings: r.issues
          .filter((i) => i.severity === 'warning')
          .map((i) => ({ code: i.rule, description: i.message, location: i.location })),
        validationDate: new Date(),
        validator: 'Folivane native validator',
      };
    });
  }
  validateAccessibility(): Promise<EngineResult<{ passed: boolean; issues: string[] }>> {
    return notImplemented('validateAccessibility');
  }
}

const DEFAULT_CONFIG: EngineConfig = {
  maxConcurrentOperations: 4,
  memoryLimit: 512 * 1024 * 1024,
  renderCacheSize: 100,
  debug: false,
  options: {},
};

// Whether the engine's renders come from the native core, which the viewer's
// bitmap worker can then ask directly.
export function rendersInCore(engine: PdfEngine): boolean {
  return engine.render instanceof NativeRenderEngine;
}

export class NativePdfEngine implements PdfEngine {
  readonly document = new NativeDocumentEngine();
  readonly render = new NativeRenderEngine();
  readonly annotation = new NativeAnnotationEngine();
  readonly form = new NativeFormEngine();
  readonly query = new NativeQueryEngine();
  readonly transform = new NativeTransformEngine();
  readonly validation = new NativeValidationEngine();
  private config: EngineConfig = { ...DEFAULT_CONFIG };

  static async create(config?: Partial<EngineConfig>): Promise<NativePdfEngine> {
    const engine = new NativePdfEngine();
    if (config) await engine.initialize(config);
    return engine;
  }

  async initialize(config: Partial<EngineConfig> = {}): Promise<EngineResult<void>> {
    if (!nativeIpc()) return fail('runtime-unavailable', 'The native core is not connected to this page');
    this.config = { ...this.config, ...config };
    return ok(undefined);
  }
  async shutdown(): Promise<EngineResult<void>> {
    return ok(undefined);
  }
  getConfig(): EngineConfig {
    return this.config;
  }
  updateConfig(changes: Partial<EngineConfig>): EngineResult<EngineConfig> {
    this.config = { ...this.config, ...changes };
    return ok(this.config);
  }
  getCapabilities() {
    return { annotationTypes: ANNOTATION_TYPES, formFieldTypes: FIELD_TYPES, renderFormats: this.render.getSupportedFormats() };
  }
  isOperationSupported(operation: string): boolean {
    return operation !== 'searchText' && operation !== 'insertPages' && operation !== 'validateAccessibility';
  }
  isFeatureSupported(feature: string): boolean {
    return ['render', 'annotations', 'forms', 'text', 'outline', 'pdfa'].includes(feature);
  }
  getEngineInfo(): EngineInfo {
    return {
      name: 'Folivane native engine',
      version: '0.1.0',
      vendor: 'Folivane',
      supportedPdfVersions: ['1.0', '1.1', '1.2', '1.3', '1.4', '1.5', '1.6', '1.7', '2.0'],
      isInitialized: true,
    };
  }
  async getHealthStatus() {
    return ok({ healthy: nativeIpc() !== undefined });
  }
  async runDiagnostics() {
    return ok({ transport: nativeIpc()?.transport ?? null });
  }
}
