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

  // A stream's bytes as one ArrayBuffer. WebKit's inflater hands a whole
  // answer over as one chunk, which is taken as it is: Response.arrayBuffer()
  // would copy its megabytes once more before the page sees them.
  async function collect(stream) {
    var reader = stream.getReader();
    var chunks = [];
    var total = 0;
    for (;;) {
      var step = await reader.read();
      if (step.done) break;
      chunks.push(step.value);
      total += step.value.byteLength;
    }
    var only = chunks.length === 1 ? chunks[0] : null;
    if (only && only.byteOffset === 0 && only.byteLength === only.buffer.byteLength) return only.buffer;
    var out = new Uint8Array(total);
    var at = 0;
    chunks.forEach(function (chunk) {
      out.set(chunk, at);
      at += chunk.byteLength;
    });
    return out.buffer;
  }

  async function readBody(response) {
    var type = (response.headers.get('Content-Type') || '').toLowerCase();
    if (type.indexOf('application/octet-stream') === 0) {
      if ((response.headers.get('X-Folivane-Encoding') || '').toLowerCase() === 'deflate') {
        // Inflated while the body arrives.
        return collect(response.body.pipeThrough(new DecompressionStream('deflate')));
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
    if (response.status === 200) return readBody(response);
    if (response.status === 400 || response.status === 404) throw await readBody(response);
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
