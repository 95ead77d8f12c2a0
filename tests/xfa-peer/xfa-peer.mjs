#!/usr/bin/env node
// pdf.js as a black-box XFA peer: xfa-peer.mjs FILE.pdf prints JSON with
// isPureXfa, numPages and, per page of the XFA rendering, the nodes later
// comparisons need: element name, field name, value, and the CSS box
// (left, top, width, height in px, which pdf.js lays out at 1 px = 1 pt),
// with the CSS transform of a turned node.
// Given several files it prints one such line per file, in order: loading
// pdf.js takes most of a run, so a batch pays for it once. Each line is what
// a run over that file alone prints, but for the numbers in the data ids of
// unnamed nodes. A file pdf.js
// refuses prints {"error": ...} on its line and makes the exit status 1.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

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

// The legacy build's core-js replaces Array.prototype.push with a script
// version whenever the engine's push lacks one edge case (a TypeError when an
// array's length is read-only, wrong before V8 12.2, so on Node 20). Every
// array pdf.js fills goes through it: more than half of a run's processor
// time went to that function. pdf.js never pushes onto a read-only length,
// so the engine's own push gives it the very same results; it is put back
// once pdf.js has loaded.
const enginePush = Array.prototype.push;

const here = dirname(fileURLToPath(import.meta.url));
const pdfjsDir = join(here, "node_modules", "pdfjs-dist");
const { getDocument } = await import(join(pdfjsDir, "legacy", "build", "pdf.mjs"));

// The worker module runs in this thread, loaded once for every file of the
// run: on loading it claims the global pdf.js looks for.
await import(pathToFileURL(join(pdfjsDir, "legacy", "build", "pdf.worker.mjs")).href);
Object.defineProperty(Array.prototype, "push", { value: enginePush, writable: true, configurable: true, enumerable: false });

const files = process.argv.slice(2);
if (files.length === 0) {
  process.stderr.write("usage: xfa-peer.mjs FILE.pdf...\n");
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

// A node pdf.js gives no name shows its data id instead: the node's kind or
// its field's name, then a number from a counter that runs on across the
// files of a run. It is marked with a "#", which no XFA name holds, so an id
// is never taken for a field's name.
function dataId(id) {
  return id == null ? null : `#${id}`;
}

// The nodes that carry a name, a value or a box, in document order. A named
// node without a position of its own gets the box of the element that wraps
// it (pdf.js positions a wrapper and puts the named element inside). A node
// pdf.js does not show (an invisible or hidden node, or one inside such a
// node: visibility hidden or display none on it or a wrapper) is marked
// "hidden": true.
function reduce(node, out, wrapper, hiddenAbove = false) {
  if (!node || typeof node !== "object") return out;
  const attrs = node.attributes ?? {};
  const style = attrs.style ?? {};
  const hidden = hiddenAbove || style.visibility === "hidden" || style.display === "none";
  const own = box(style);
  const field = attrs.xfaName ?? dataId(attrs.dataId);
  const entry = {
    name: node.name ?? null,
    field,
    value: node.value ?? attrs.value ?? null,
    // A multi-line text field is a textarea whose text is its content.
    ...(typeof attrs.textContent === "string" ? { text: attrs.textContent } : {}),
    ...(field !== null && own.left === null && wrapper ? wrapper : own),
    // A turned node (XFA's rotate) carries its CSS transform and origin.
    ...(style.transform ? { transform: style.transform, transformOrigin: style.transformOrigin ?? null } : {}),
    ...(hidden ? { hidden: true } : {}),
  };
  if (entry.field !== null || entry.value !== null || entry.text !== undefined || entry.left !== null ||
      entry.width !== null)
    out.push(entry);
  const positioned = own.left !== null && own.top !== null ? own : null;
  for (const child of node.children ?? []) reduce(child, out, positioned, hidden);
  return out;
}

async function show(file) {
  const data = new Uint8Array(readFileSync(file));
  const task = getDocument({
    data,
    enableXfa: true,
    standardFontDataUrl: join(pdfjsDir, "standard_fonts") + "/",
    useSystemFonts: false,
    verbosity: 0,
  });
  let doc;
  try {
    doc = await task.promise;
  } catch (e) {
    // Nothing of a file the peer refused stays behind for the next one.
    await task.destroy();
    throw e;
  }
  try {
    const result = { isPureXfa: doc.isPureXfa, numPages: doc.numPages, pages: [] };
    const html = doc.allXfaHtml;
    if (html && Array.isArray(html.children)) {
      for (const page of html.children) result.pages.push(reduce(page, [], null));
    }
    return result;
  } finally {
    await doc.destroy();
  }
}

let failed = false;
for (const file of files) {
  let line;
  try {
    line = JSON.stringify(await show(file));
  } catch (e) {
    if (process.env.XFA_PEER_DEBUG) process.stderr.write(String(e && e.stack) + "\n");
    line = JSON.stringify({ error: String(e && e.message ? e.message : e) });
    failed = true;
  }
  process.stdout.write(line + "\n");
}
process.exitCode = failed ? 1 : 0;
