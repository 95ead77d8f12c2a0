// The loopback server the viewer benchmarks show Debian's pdf.js viewer
// (libjs-pdf, a black-box peer) from: /files/NAME is the file NAME of the
// benchmark's documents folder, every other path a file of pdf.js's folder.
// A path that leaves its folder is not served.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, resolve, sep } from 'node:path';

export const PDFJS = '/usr/share/javascript/pdf';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.pdf': 'application/pdf', '.svg': 'image/svg+xml', '.png': 'image/png', '.properties': 'text/plain', '.bcmap': 'application/octet-stream' };

// Starts the server on a free port; resolves to it and its base URL.
export async function servePdfjs(docs) {
  const server = createServer((req, res) => {
    try {
      const url = new URL(req.url, 'http://x');
      const files = url.pathname.startsWith('/files/');
      const root = resolve(files ? docs : PDFJS);
      const path = resolve(join(root, decodeURIComponent(url.pathname.slice(files ? 7 : 0))));
      if (!path.startsWith(root + sep)) throw new Error('outside the folder');
      const body = readFileSync(path);
      res.writeHead(200, { 'Content-Type': TYPES[extname(path)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, url: `http://127.0.0.1:${server.address().port}` };
}
