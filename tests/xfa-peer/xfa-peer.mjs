#!/usr/bin/env node
// pdf.js as a black-box XFA peer: xfa-peer.mjs FILE.pdf prints JSON with
// isPureXfa, numPages and, per page of the XFA rendering, the nodes later
// comparisons need: element name, field name, value, and the CSS box
// (left, top, width, height in px, which pdf.js lays out at 1 px = 1 pt).
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// pdf.js wants canvas classes at load time; without its optional canvas
// package (not installed: nothing here draws) plain stand-ins do, since only
// the XFA layout is read.
if (typeof globalThis.DOMMatrix === "undefined") {
  globalThis.DOMMatrix = class DOMMatrix {
    constructor() {
      Object.assign(this, { a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 });
    }
    multiplySelf() { return this; }
    preMultiplySelf() { return this; }
    translateSelf() { return this; }
    scaleSelf() { return this; }
    invertSelf() { return this; }
  };
}
globalThis.Path2D ??= class Path2D {};
globalThis.ImageData ??= class ImageData {};

const here = dirname(fileURLToPath(import.meta.url));
const pdfjsDir = join(here, "node_modules", "pdfjs-dist");
const { getDocument } = await import(join(pdfjsDir, "legacy", "build", "pdf.mjs"));

const file = process.argv[2];
if (!file) {
  process.stderr.write("usage: xfa-peer.mjs FILE.pdf\n");
  process.exit(2);
}

function px(value) {
  if (typeof value !== "string" || !value.endsWith("px")) return null;
  const n = Number(value.slice(0, -2));
  return Number.isFinite(n) ? n : null;
}

function box(style) {
  return { left: px(style.left), top: px(style.top), width: px(style.width), height: px(style.height) };
}

// The nodes that carry a name, a value or a box, in document order. A named
// node without a position of its own gets the box of the element that wraps
// it (pdf.js positions a wrapper and puts the named element inside).
function reduce(node, out, wrapper) {
  if (!node || typeof node !== "object") return out;
  const attrs = node.attributes ?? {};
  const own = box(attrs.style ?? {});
  const field = attrs.xfaName ?? attrs.dataId ?? null;
  const entry = {
    name: node.name ?? null,
    field,
    value: node.value ?? attrs.value ?? null,
    // A multi-line text field is a textarea whose text is its content.
    ...(typeof attrs.textContent === "string" ? { text: attrs.textContent } : {}),
    ...(field !== null && own.left === null && wrapper ? wrapper : own),
  };
  if (entry.field !== null || entry.value !== null || entry.text !== undefined || entry.left !== null ||
      entry.width !== null)
    out.push(entry);
  const positioned = own.left !== null && own.top !== null ? own : null;
  for (const child of node.children ?? []) reduce(child, out, positioned);
  return out;
}

try {
  const data = new Uint8Array(readFileSync(file));
  const doc = await getDocument({
    data,
    enableXfa: true,
    standardFontDataUrl: join(pdfjsDir, "standard_fonts") + "/",
    useSystemFonts: false,
    verbosity: 0,
  }).promise;
  const result = { isPureXfa: doc.isPureXfa, numPages: doc.numPages, pages: [] };
  const html = doc.allXfaHtml;
  if (html && Array.isArray(html.children)) {
    for (const page of html.children) result.pages.push(reduce(page, [], null));
  }
  process.stdout.write(JSON.stringify(result) + "\n");
  await doc.destroy();
} catch (e) {
  if (process.env.XFA_PEER_DEBUG) process.stderr.write(String(e && e.stack) + "\n");
  process.stdout.write(JSON.stringify({ error: String(e && e.message ? e.message : e) }) + "\n");
  process.exit(1);
}
