// The bridge between this page and the native core. A classic script, loaded
// before the liveness script, so that both find the object when they run.
//
// The page reaches the core in one of two ways, with one protocol:
//   - inside the desktop window the page comes from the application's own
//     scheme ("folivane:"), and requests go to the same origin;
//   - in a browser the page comes from the loopback bridge, whose address
//     carries "#token=<hex>" once; the token moves to sessionStorage (so a
//     reload keeps working) and leaves the address bar.
// Anywhere else (the Vite dev server opened without a token) nothing is
// defined, and the front end sees no IPC object at all.
//
// The request and the reading of its answer (the transport's encodings) are
// one implementation for the page and its workers: a worker that loads this
// script with importScripts gets them as `__FOLIVANE_TRANSPORT__` (request
// with the token the page hands it), so a page picture can be fetched and
// decoded where its bitmap is made.
(function (scope) {
  'use strict';

  // The encodings of large raw answers this script reads; the host sends one
  // of them only to a request that names it.
  var ACCEPT_ENCODING = 'runs, deflate';

  // One opaque grey pixel per byte value, as the 32-bit word whose bytes are
  // g, g, g, 255 (in this machine's byte order, as the answer's buffer is read).
  var scratch = new Uint32Array(1);
  var scratchBytes = new Uint8Array(scratch.buffer);
  var GREY = new Uint32Array(256);
  for (var g = 0; g < 256; g++) {
    scratchBytes[0] = scratchBytes[1] = scratchBytes[2] = g;
    scratchBytes[3] = 255;
    GREY[g] = scratch[0];
  }

  // Decodes the host's "runs" form of an answer (a picture as runs of one
  // 32-bit word, literal words, opaque greys one byte each, and the last odd
  // bytes) into one buffer of the announced size, piece by piece as the body
  // arrives, so that what is left at the body's end is its last piece. An
  // answer that would decode to another size, or does not parse, is refused.
  // `reused`, a buffer of that size whose old bytes may be overwritten, saves
  // the first touch of fresh memory (several milliseconds for a page picture).
  async function decodeRunsInto(name, stream, length, reused) {
    var fresh = !reused;
    var out = new Uint8Array(reused || length);
    var words = new Uint32Array(out.buffer, 0, length >>> 2);
    var at = 0; // bytes written
    var kind = -1; // a literal operation under way: 1 words, 2 greys, 3 bytes
    var left = 0; // what it still has to give: bytes for 1 and 3, greys for 2
    var carry = null; // an operation's head cut off at a chunk's end
    function refuse(what) {
      return 'IPC answer for ' + name + ' is ' + what;
    }
    function take(chunk) {
      if (carry) {
        var joined = new Uint8Array(carry.length + chunk.length);
        joined.set(carry);
        joined.set(chunk, carry.length);
        chunk = joined;
        carry = null;
      }
      var n = chunk.length;
      var p = 0;
      while (p < n) {
        if (left > 0) {
          var m = Math.min(left, n - p);
          if (kind === 2) {
            for (var w = at >>> 2, e = p + m; p < e; p++) words[w++] = GREY[chunk[p]];
            at += 4 * m;
          } else if (m < 64) {
            // Short literals are copied by hand: a view per copy costs more.
            for (var end = p + m; p < end; p++) out[at++] = chunk[p];
          } else {
            out.set(chunk.subarray(p, p + m), at);
            p += m;
            at += m;
          }
          left -= m;
          continue;
        }
        // The head: count << 2 | kind, base 128, least significant first.
        var q = p;
        var value = 0;
        var weight = 1;
        var b = 0x80;
        while (b & 0x80) {
          if (q >= n) {
            carry = chunk.slice(p);
            return;
          }
          if (weight > 72057594037927936) throw refuse('malformed');
          b = chunk[q++];
          value += (b & 0x7f) * weight;
          weight *= 128;
        }
        var op = value % 4;
        var count = (value - op) / 4;
        if (count < 1) throw refuse('malformed');
        if (op === 3) {
          if (at + count > length) throw refuse('longer than announced');
          kind = 3;
          left = count;
          p = q;
          continue;
        }
        if (at % 4 !== 0) throw refuse('malformed');
        if (at + 4 * count > length) throw refuse('longer than announced');
        if (op === 0) {
          if (q + 4 > n) {
            carry = chunk.slice(p);
            return;
          }
          var v = chunk[q];
          var w0 = at >>> 2;
          if (v === chunk[q + 1] && v === chunk[q + 2] && v === chunk[q + 3]) {
            // White or clear, the most of a page: a byte fill is the web
            // view's fastest, and a fresh buffer is zeros already.
            if (v !== 0 || !fresh) out.fill(v, at, at + 4 * count);
          } else {
            scratchBytes[0] = v;
            scratchBytes[1] = chunk[q + 1];
            scratchBytes[2] = chunk[q + 2];
            scratchBytes[3] = chunk[q + 3];
            var word = scratch[0];
            // Short runs (anti-aliased edges) by hand, long ones by a fill.
            if (count < 16) for (var r = w0, rEnd = w0 + count; r < rEnd; r++) words[r] = word;
            else words.fill(word, w0, w0 + count);
          }
          at += 4 * count;
          p = q + 4;
          continue;
        }
        kind = op;
        left = op === 1 ? 4 * count : count;
        p = q;
      }
    }
    var reader = stream.getReader();
    for (;;) {
      var step = await reader.read();
      if (step.done) break;
      try {
        take(step.value);
      } catch (err) {
        reader.cancel();
        throw err;
      }
    }
    if (carry || left > 0 || at !== length) throw refuse('shorter than announced');
    return out.buffer;
  }

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  // A deflated answer streams in while the host is still compressing it:
  // each piece is inflated as it arrives and written into one buffer of the
  // size the host announced, so the bytes are never gathered up once more at
  // the end. An answer that inflates to another size is refused, never
  // handed on cut short or padded.
  async function inflateInto(name, stream, length) {
    var reader = stream.pipeThrough(new DecompressionStream('deflate')).getReader();
    var out = null;
    var at = 0;
    for (;;) {
      var step = await reader.read();
      if (step.done) break;
      var chunk = step.value;
      if (at + chunk.byteLength > length) {
        reader.cancel();
        throw 'IPC answer for ' + name + ' is longer than announced';
      }
      // One chunk that is the whole answer is taken as it is.
      if (at === 0 && chunk.byteLength === length && chunk.byteOffset === 0 && chunk.buffer.byteLength === length) {
        out = chunk;
      } else {
        if (!out) out = new Uint8Array(length);
        out.set(chunk, at);
      }
      at += chunk.byteLength;
    }
    if (at !== length) throw 'IPC answer for ' + name + ' is shorter than announced';
    return out ? out.buffer : new ArrayBuffer(0);
  }

  // `bufferFor(length)`, where given, may hand over a buffer of that length
  // for a runs-coded answer to be decoded into (and resolved with).
  async function readBody(name, response, bufferFor) {
    var type = (response.headers.get('Content-Type') || '').toLowerCase();
    if (type.indexOf('application/octet-stream') === 0) {
      var encoding = (response.headers.get('X-Folivane-Encoding') || '').toLowerCase();
      if (encoding) {
        if (encoding !== 'runs' && encoding !== 'deflate') throw 'IPC answer for ' + name + ' has an unknown encoding';
        var length = Number(response.headers.get('X-Folivane-Inflated-Length') || NaN);
        if (!Number.isSafeInteger(length) || length < 0) throw 'IPC answer for ' + name + ' has no inflated length';
        try {
          if (encoding === 'deflate') return await inflateInto(name, response.body, length);
          var reused = bufferFor ? bufferFor(length) : null;
          return await decodeRunsInto(name, response.body, length, reused && reused.byteLength === length ? reused : null);
        } catch (err) {
          if (typeof err === 'string') throw err;
          throw 'IPC answer for ' + name + ' failed: ' + (err && err.message ? err.message : String(err));
        }
      }
      return response.arrayBuffer();
    }
    var text = await response.text();
    if (text === '') return null;
    try {
      return JSON.parse(text);
    } catch (_) {
      return text;
    }
  }

  // One command call; `token` is the loopback bridge's (none over the scheme),
  // `bufferFor` as for readBody.
  async function request(name, args, token, bufferFor) {
    var headers = { 'X-Folivane-Accept-Encoding': ACCEPT_ENCODING };
    var body;
    if (isBytes(args)) {
      headers['Content-Type'] = 'application/octet-stream';
      body = args;
    } else {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(args === undefined ? {} : args);
    }
    if (token) headers['X-Folivane-Token'] = token;
    var response;
    try {
      response = await fetch('/invoke/' + encodeURIComponent(name), {
        method: 'POST',
        headers: headers,
        body: body,
        cache: 'no-store',
        credentials: 'same-origin',
      });
    } catch (err) {
      throw 'IPC request for ' + name + ' failed: ' + (err && err.message ? err.message : String(err));
    }
    if (response.status === 200) return readBody(name, response, bufferFor);
    if (response.status === 400 || response.status === 404) throw await readBody(name, response);
    throw 'IPC request for ' + name + ' failed with HTTP status ' + response.status;
  }

  function defineTransport() {
    var shared = Object.freeze({ request: request, readBody: readBody });
    Object.defineProperty(scope, '__FOLIVANE_TRANSPORT__', { value: shared, writable: false, configurable: false });
  }
  // A worker has no address of its own to read a transport from: the page
  // that started it hands it the token.
  if (typeof window === 'undefined' || scope !== window) {
    defineTransport();
    return;
  }

  var TOKEN_KEY = 'folivane.bridge-token';
  var loc = window.location;
  var transport = null;
  var token = null;

  if (loc.protocol === 'folivane:') {
    transport = 'scheme';
  } else if (loc.protocol === 'http:') {
    var match = /(?:^#|&)token=([0-9A-Fa-f]+)(?:&|$)/.exec(loc.hash || '');
    if (match) {
      token = match[1];
      try {
        window.sessionStorage.setItem(TOKEN_KEY, token);
      } catch (_) {
        // Storage may be off; the token still serves this page.
      }
      try {
        window.history.replaceState(window.history.state, '', loc.pathname + loc.search);
      } catch (_) {
        // Leaving the token in the address bar is untidy, not unsafe.
      }
    } else {
      try {
        token = window.sessionStorage.getItem(TOKEN_KEY);
      } catch (_) {
        token = null;
      }
    }
    if (token) transport = 'http';
  }

  if (!transport) return;
  defineTransport();

  var listeners = Object.create(null);
  var eventSource = null;
  var streamed = Object.create(null);

  function deliver(name, payload) {
    var list = listeners[name];
    if (!list) return;
    // A copy, so a handler that unlistens does not skip its neighbour.
    list.slice().forEach(function (handler) {
      try {
        handler({ event: name, payload: payload });
      } catch (err) {
        if (window.console) console.error('event handler for ' + name + ' failed', err);
      }
    });
  }

  // The window's transport evaluates this with {event, payload}.
  window.__folivaneEvent = function (message) {
    if (!message || typeof message.event !== 'string') return;
    deliver(message.event, message.payload);
  };

  // Over the bridge an event reaches only a stream that is connected when it
  // is sent. A listener is in place once its promise resolves, so the stream
  // must be connected by then: a caller that listens and then asks the core
  // for what it missed (the files handed over at start) would otherwise lose
  // what the core announces in between. A stream that fails or does not
  // connect in time lets the listeners go on rather than hang.
  var STREAM_OPEN_WAIT_MS = 5000;
  var streamOpen = null;

  function subscribeStream(name) {
    if (transport !== 'http') return Promise.resolve();
    if (!eventSource) {
      eventSource = new EventSource('/events?token=' + encodeURIComponent(token));
      var source = eventSource;
      streamOpen = new Promise(function (resolve) {
        var timer = null;
        var done = function () {
          if (timer !== null) clearTimeout(timer);
          source.removeEventListener('open', done);
          source.removeEventListener('error', done);
          resolve();
        };
        timer = setTimeout(done, STREAM_OPEN_WAIT_MS);
        source.addEventListener('open', done);
        source.addEventListener('error', done);
      });
    }
    if (!streamed[name]) {
      streamed[name] = true;
      eventSource.addEventListener(name, function (e) {
        var payload = null;
        try {
          payload = JSON.parse(e.data);
        } catch (_) {
          payload = e.data;
        }
        deliver(name, payload);
      });
    }
    return streamOpen;
  }

  function invoke(name, args) {
    return request(name, args, token);
  }

  function listen(name, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
    (listeners[name] = listeners[name] || []).push(handler);
    return subscribeStream(name).then(function () {
      return function unlisten() {
        var list = listeners[name];
        if (!list) return;
        var at = list.indexOf(handler);
        if (at >= 0) list.splice(at, 1);
      };
    });
  }

  Object.defineProperty(window, '__FOLIVANE_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen, transport: transport }),
    writable: false,
    configurable: false,
  });
})(self);
