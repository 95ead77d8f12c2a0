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
(function () {
  'use strict';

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

  function subscribeStream(name) {
    if (transport !== 'http' || streamed[name]) return;
    if (!eventSource) {
      eventSource = new EventSource('/events?token=' + encodeURIComponent(token));
    }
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

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  // A compressed answer streams in while the host is still compressing it:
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

  async function readBody(name, response) {
    var type = (response.headers.get('Content-Type') || '').toLowerCase();
    if (type.indexOf('application/octet-stream') === 0) {
      if ((response.headers.get('X-Folivane-Encoding') || '').toLowerCase() === 'deflate') {
        var length = Number(response.headers.get('X-Folivane-Inflated-Length') || NaN);
        if (!Number.isSafeInteger(length) || length < 0) throw 'IPC answer for ' + name + ' has no inflated length';
        try {
          return await inflateInto(name, response.body, length);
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

  async function invoke(name, args) {
    var headers = {};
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
    if (response.status === 200) return readBody(name, response);
    if (response.status === 400 || response.status === 404) throw await readBody(name, response);
    throw 'IPC request for ' + name + ' failed with HTTP status ' + response.status;
  }

  function listen(name, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
    (listeners[name] = listeners[name] || []).push(handler);
    subscribeStream(name);
    return Promise.resolve(function unlisten() {
      var list = listeners[name];
      if (!list) return;
      var at = list.indexOf(handler);
      if (at >= 0) list.splice(at, 1);
    });
  }

  Object.defineProperty(window, '__FOLIVANE_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen, transport: transport }),
    writable: false,
    configurable: false,
  });
})();
