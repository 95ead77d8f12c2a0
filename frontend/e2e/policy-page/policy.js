// Checks the page's security policy from inside the page and records the
// results in window.__policy; when a report origin is configured the results
// are also sent there (the one origin the policy lets the page reach).
(function () {
  'use strict';
  var out = { violations: [], done: false };
  window.__policy = out;
  document.addEventListener('securitypolicyviolation', function (e) {
    out.violations.push({ directive: e.violatedDirective || e.effectiveDirective, blocked: String(e.blockedURI) });
  });

  function attempt(url, init) {
    return fetch(url, init).then(
      function (r) { return 'status ' + r.status; },
      function () { return 'refused'; }
    );
  }

  async function run() {
    var params = new URLSearchParams(window.location.search);
    var config = await fetch('/host-config.json').then(function (r) { return r.json(); });
    // In the window the address cannot carry it: the report server names it.
    var other = params.get('other');
    if (!other && config.reportOrigin) {
      other = await fetch(config.reportOrigin + '/other').then(function (r) { return r.text(); }, function () { return null; });
    }
    out.hostConfig = config;
    out.inlineScriptRan = window.__inlineRan === true;
    out.inlineStyle = getComputedStyle(document.getElementById('styled')).color;
    out.otherOrigin = other ? await attempt(other + '/probe') : 'not asked';
    out.reportOrigin = config.reportOrigin
      ? await attempt(config.reportOrigin + '/probe', { method: 'POST', body: 'probe', headers: { 'Content-Type': 'text/plain' } })
      : 'none';
    // Violation events are queued; let them arrive before reporting.
    await new Promise(function (r) { setTimeout(r, 300); });
    out.done = true;
    if (config.reportOrigin) {
      await attempt(config.reportOrigin + '/results', {
        method: 'POST',
        body: JSON.stringify(out),
        headers: { 'Content-Type': 'text/plain' },
      });
    }
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run);
  else run();
})();
