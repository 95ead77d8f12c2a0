// The front end's model of a document and the engine interface every view
// talks to. The one product implementation turns these operations into
// commands of the native core.
import type { OpenError } from './errors/openError';

export type EngineFailureCode =
  | 'internal-error'
  | 'not-implemented'
  | 'page-not-found'
  | 'cancelled'
  | 'runtime-unavailable'
  | 'document-not-loaded';

export interface EngineFailure {
  code: EngineFailureCode;
  message: string;
  openFailure?: OpenError;
}

export type EngineResult<T> = { success: true; value: T } | { success: false; error: EngineFailure };

export const ok = <T>(value: T): EngineResult<T> => ({ success: true, value });
export const fail = <T = never>(code: EngineFailureCode, message: string, openFailure?: OpenError): EngineResult<T> => ({
  success: false,
  error: openFailure ? { code, message, openFailure } : { code, message },
});

export interface DocumentMetadata {
  title: string;
  author: string;
  subject: string;
  keywords: string[];
  creator: string;
  producer: string;
  creationDate: Date;
  modificationDate: Date;
  pdfVersion: string;
  isEncrypted: boolean;
  isLinearized: boolean;
  isTagged: boolean;
  hasXfa: boolean;
  hasAcroForm: boolean;
  incrementalUpdates: number;
  documentId: string;
  custom: Record<string, string>;
}

export interface PageMetadata {
  label: string;
  inRange: boolean;
  hasAnnotations: boolean;
  hasForms: boolean;
}

export interface ViewerPage {
  index: number;
  size: { width: number; height: number };
  rotation: number;
  contentHash: string;
  isRendered: boolean;
  metadata: PageMetadata;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The page-space middles of a text selection's first and last glyphs (x, y,
// x, y). On a slanted line they name what was selected along the line; the
// selection's rectangles are upright, and reach into the lines beside it.
export type SelectionEnds = [number, number, number, number];

export interface Annotation {
  id: string;
  pageIndex: number;
  type: string;
  rect: unknown;
  contents?: string;
  name?: string;
  author: string;
  color: string;
  // The colours the annotation itself names (/C and /IC), when it names
  // them: a redaction mark's outline and the fill it leaves once applied.
  outlineColor?: string;
  interiorColor?: string;
  // A redaction mark's quadrilaterals (eight numbers each, /QuadPoints in
  // page space), when it has them: those over a slanted line are turned.
  quads?: number[][];
  visible: boolean;
  locked: boolean;
  createdAt: Date;
  modifiedAt: Date;
  opacity: number;
  status: string;
}

export interface FormField {
  id: string;
  name: string;
  type: string;
  pageIndex: number;
  value: unknown;
  required?: boolean;
  readOnly?: boolean;
  rect?: Rect;
}

export interface ActiveContent {
  hasActiveContent: boolean;
  hasJavascript: boolean;
  hasOpenAction: boolean;
  hasAdditionalActions: boolean;
  hasLaunchActions: boolean;
  hasSubmitForm: boolean;
  hasUriActions: boolean;
  hasXfa: boolean;
  flags: string[];
}

export interface DocumentState {
  currentPage: number;
  zoom: number;
  viewMode: string;
  viewRotation: number;
  locked: boolean;
  permissions: Record<string, boolean>;
}

export interface ViewerDocument {
  id: string;
  fileName: string;
  fileSize: number;
  metadata: DocumentMetadata;
  pages: ViewerPage[];
  annotations: Annotation[];
  formFields: FormField[];
  state: DocumentState;
  isModified: boolean;
  contentHash: string;
  backendSession?: number;
  encrypted?: boolean;
  // A signer's signature is on it: changes are appended after it.
  signed?: boolean;
  // Signed and certified: the changes the certification allows (1 none,
  // 2 filling in the form, 3 that and comments).
  certification?: number;
  // It carries usage rights, which the first change removes.
  usageRights?: boolean;
  xfaDetected?: boolean;
  xfaNotice?: string | null;
  activeContent?: ActiveContent;
}

export interface RawPage {
  width: number;
  height: number;
  pixels: Uint8ClampedArray;
}

export interface TextSpan {
  text: string;
  rect: Rect;
  fontSize: number;
  fontName?: string;
  isBold?: boolean;
  isItalic?: boolean;
  color?: unknown;
  widthSource?: string;
  // Set in a fixed-pitch font, where the core knows it.
  isMonospace?: boolean;
  charBounds?: { x: number; width: number }[];
  // A span on a slanted baseline (neither level nor upright): the
  // baseline's angle in degrees, anticlockwise from the page's x axis, and
  // where each glyph starts on it with its width. The text layer lays such
  // a span turned along its baseline; a selection's ends on it (whose
  // upright rectangles reach into the lines beside it) are read from these.
  slant?: { angle: number; glyphs: { x: number; y: number; width: number }[] };
  // The baseline's angle in degrees, anticlockwise from the page's x axis,
  // for a span that does not run level from left to right (a page turned by
  // /Rotate, a label turned with its picture); absent for level text.
  baseline?: number;
  // How far the span's font reaches above its baseline (ascent) and below
  // it (descent, negative), in parts of the font size, as the font declares
  // them; absent when the core gives none or values no font has.
  fontMetrics?: { ascent: number; descent: number };
}

export interface OutlineItem {
  title: string;
  pageIndex: number | null;
  // How far below the top of its page, as shown, the item's heading is, in
  // points; null when the destination keeps the reader's place on the page.
  top: number | null;
  children: OutlineItem[];
}

export interface PdfAValidation {
  isValid: boolean;
  complianceLevel: string;
  errors: { code: string; description: string; severity: string; location: unknown }[];
  warnings: { code: string; description: string; location: unknown }[];
  validationDate: Date;
  validator: string;
}

export interface LoadOptions {
  attachSession?: number;
  password?: string;
}

export type DocumentSource = string | ArrayBuffer | Uint8Array;

export interface DocumentEngine {
  loadDocument(source: DocumentSource, options?: LoadOptions): Promise<EngineResult<ViewerDocument>>;
  closeDocument(document: ViewerDocument): Promise<EngineResult<void>>;
  saveDocument(document: ViewerDocument, path?: string): Promise<EngineResult<void>>;
  isDocumentLoaded(document: ViewerDocument): Promise<EngineResult<boolean>>;
  getMetadata(document: ViewerDocument): Promise<EngineResult<DocumentMetadata>>;
  updateMetadata(document: ViewerDocument, changes: Partial<DocumentMetadata>): Promise<EngineResult<ViewerDocument>>;
  getDocumentState(document: ViewerDocument): Promise<EngineResult<DocumentState>>;
  updateDocumentState(document: ViewerDocument, changes: Partial<DocumentState>): Promise<EngineResult<ViewerDocument>>;
  getFileSize(document: ViewerDocument): Promise<EngineResult<number>>;
  isModified(document: ViewerDocument): Promise<EngineResult<boolean>>;
  getPageCount(document: ViewerDocument): Promise<EngineResult<number>>;
  compareDocuments(a: ViewerDocument, b: ViewerDocument): Promise<EngineResult<boolean>>;
  validateDocument(document: ViewerDocument): Promise<EngineResult<boolean>>;
  getOutline(document: ViewerDocument): Promise<EngineResult<OutlineItem[]>>;
}

// `changeMark`: the document's change mark (markDocumentChanges) taken
// before an earlier try at the same read, which this one stands in for.
export interface ReadOptions {
  changeMark?: number;
}

export interface RenderEngine {
  renderPage(document: ViewerDocument, pageIndex: number, width: number, height: number, options?: ReadOptions): Promise<EngineResult<Uint8Array>>;
  renderPageRaw(document: ViewerDocument, pageIndex: number, scale: number): Promise<EngineResult<RawPage>>;
  renderPages(document: ViewerDocument, indices: number[], width: number, height: number): Promise<EngineResult<Uint8Array[]>>;
  getThumbnail(document: ViewerDocument, pageIndex: number, width: number, height: number): Promise<EngineResult<Uint8Array>>;
  getThumbnailRaw(document: ViewerDocument, pageIndex: number): Promise<EngineResult<Uint8Array>>;
  getThumbnails(document: ViewerDocument, indices: number[], width: number, height: number): Promise<EngineResult<Uint8Array[]>>;
  getAllThumbnails(document: ViewerDocument, width: number, height: number): Promise<EngineResult<Uint8Array[]>>;
  getPageDimensions(document: ViewerDocument, pageIndex: number): Promise<EngineResult<{ width: number; height: number }>>;
  getPageRotation(document: ViewerDocument, pageIndex: number): Promise<EngineResult<number>>;
  getPageMetadata(document: ViewerDocument, pageIndex: number): Promise<EngineResult<PageMetadata>>;
  updatePageMetadata(document: ViewerDocument, pageIndex: number, changes: Partial<PageMetadata>): Promise<EngineResult<ViewerDocument>>;
  getSupportedFormats(): string[];
  getMaxRenderDpi(): number;
  getRecommendedRenderDpi(): number;
  isHardwareAccelerated(): boolean;
  clearCache(): Promise<EngineResult<void>>;
}

export interface AnnotationEngine {
  loadAnnotations(document: ViewerDocument, pageIndex: number | null): Promise<EngineResult<Annotation[]>>;
  createAnnotation(document: ViewerDocument, pageIndex: number, type: string, rect: Rect, properties?: Partial<Annotation>): Promise<EngineResult<Annotation>>;
  updateAnnotation(document: ViewerDocument, id: string, changes: Partial<Annotation>): Promise<EngineResult<{ id: string }>>;
  deleteAnnotation(document: ViewerDocument, id: string): Promise<EngineResult<void>>;
  getAnnotation(document: ViewerDocument, id: string): Promise<EngineResult<Annotation>>;
  getAllAnnotations(document: ViewerDocument): Promise<EngineResult<Annotation[]>>;
  getAnnotationsForPage(document: ViewerDocument, pageIndex: number): Promise<EngineResult<Annotation[]>>;
  getAnnotationsByType(document: ViewerDocument, type: string): Promise<EngineResult<Annotation[]>>;
  findAnnotations(document: ViewerDocument, query: Partial<Annotation>): Promise<EngineResult<Annotation[]>>;
  searchAnnotations(document: ViewerDocument, text: string, caseSensitive?: boolean): Promise<EngineResult<Annotation[]>>;
  getAnnotationStats(document: ViewerDocument): Promise<EngineResult<{ total: number; byType: Record<string, number>; byPage: Record<number, number> }>>;
  getSupportedAnnotationTypes(): string[];
}

export interface FormEngine {
  setFormFieldValue(document: ViewerDocument, fieldId: string, value: unknown): Promise<EngineResult<FormField>>;
  getFormField(document: ViewerDocument, fieldId: string): Promise<EngineResult<FormField>>;
  getFormFieldValue(document: ViewerDocument, fieldId: string): Promise<EngineResult<unknown>>;
  validateFormField(document: ViewerDocument, fieldId: string): Promise<EngineResult<boolean>>;
  validateAllFormFields(document: ViewerDocument): Promise<EngineResult<boolean>>;
  getAllFormFields(document: ViewerDocument): Promise<EngineResult<FormField[]>>;
  getFormFieldsForPage(document: ViewerDocument, pageIndex: number): Promise<EngineResult<FormField[]>>;
  getFormFieldsByType(document: ViewerDocument, type: string): Promise<EngineResult<FormField[]>>;
  findFormFields(document: ViewerDocument, query: Partial<FormField>): Promise<EngineResult<FormField[]>>;
  searchFormFields(document: ViewerDocument, text: string): Promise<EngineResult<FormField[]>>;
  getSupportedFieldTypes(): string[];
}

export interface QueryEngine {
  extractAllText(document: ViewerDocument): Promise<EngineResult<string>>;
  extractTextFromPages(document: ViewerDocument, indices: number[]): Promise<EngineResult<Record<number, string>>>;
  extractPageTextSpans(document: ViewerDocument, pageIndex: number): Promise<EngineResult<TextSpan[]>>;
  searchText(document: ViewerDocument, text: string): Promise<EngineResult<unknown[]>>;
}

// The conversion of an XFA form: the standard PDF that replaced it, or, when
// it would hold fewer words than the form shows now, the two counts for the
// user to decide on (nothing converted yet).
export type XfaConversion =
  | { kind: 'converted'; document: ViewerDocument }
  | { kind: 'textLoss'; shownWords: number; convertedWords: number };

export interface TransformEngine {
  flattenXfa(document: ViewerDocument, acceptTextLoss?: boolean): Promise<EngineResult<XfaConversion>>;
  reorderPages(document: ViewerDocument, newOrder: number[]): Promise<EngineResult<ViewerDocument>>;
  deletePages(document: ViewerDocument, indices: number[]): Promise<EngineResult<ViewerDocument>>;
  rotatePages(document: ViewerDocument, indices: number[], angle: number): Promise<EngineResult<ViewerDocument>>;
  duplicatePages(document: ViewerDocument, indices: number[]): Promise<EngineResult<ViewerDocument>>;
  insertPages(document: ViewerDocument, at: number, source: DocumentSource): Promise<EngineResult<ViewerDocument>>;
}

export interface ValidationEngine {
  validatePdfA(document: ViewerDocument): Promise<EngineResult<PdfAValidation>>;
  validateAccessibility(document: ViewerDocument): Promise<EngineResult<{ passed: boolean; issues: string[] }>>;
}

export interface EngineConfig {
  maxConcurrentOperations: number;
  memoryLimit: number;
  renderCacheSize: number;
  debug: boolean;
  options: Record<string, unknown>;
}

export interface EngineInfo {
  name: string;
  version: string;
  vendor: string;
  supportedPdfVersions: string[];
  isInitialized: boolean;
}

export type PasswordPrompt = (request: { fileName: string; retry: boolean }) => Promise<string | null>;

export interface PdfEngine {
  readonly document: DocumentEngine;
  readonly render: RenderEngine;
  readonly annotation: AnnotationEngine;
  readonly form: FormEngine;
  readonly query: QueryEngine;
  readonly transform: TransformEngine;
  readonly validation: ValidationEngine;
  initialize(config?: Partial<EngineConfig>): Promise<EngineResult<void>>;
  shutdown(): Promise<EngineResult<void>>;
  getConfig(): EngineConfig;
  updateConfig(changes: Partial<EngineConfig>): EngineResult<EngineConfig>;
  getCapabilities(): { annotationTypes: string[]; formFieldTypes: string[]; renderFormats: string[] };
  isOperationSupported(operation: string): boolean;
  isFeatureSupported(feature: string): boolean;
  getEngineInfo(): EngineInfo;
  getHealthStatus(): Promise<EngineResult<{ healthy: boolean }>>;
  runDiagnostics(): Promise<EngineResult<Record<string, unknown>>>;
}
