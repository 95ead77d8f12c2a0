// Asks the web view's own speech synthesis for its voices and speaks a short
// Dutch and English text, reporting start, word boundaries and end to the
// report origin, where the window test reads them.
(function () {
  'use strict';
  async function send(config, path, body) {
    await fetch(config.reportOrigin + path, { method: 'POST', body: JSON.stringify(body), headers: { 'Content-Type': 'text/plain' } });
  }
  function voices() {
    return new Promise(function (done) {
      var now = speechSynthesis.getVoices();
      if (now.length) return done(now);
      var timer = setTimeout(function () { done(speechSynthesis.getVoices()); }, 2000);
      speechSynthesis.addEventListener('voiceschanged', function () { clearTimeout(timer); done(speechSynthesis.getVoices()); });
    });
  }
  function speak(text, lang) {
    return new Promise(function (done) {
      var events = [];
      var u = new SpeechSynthesisUtterance(text);
      u.lang = lang;
      u.onstart = function () { events.push('start'); };
      u.onboundary = function (e) { events.push(e.name + ':' + e.charIndex + ':' + (e.charLength || 0)); };
      u.onend = function () { events.push('end'); done(events); };
      u.onerror = function (e) { events.push('error:' + e.error); done(events); };
      setTimeout(function () { events.push('timeout'); done(events); }, 20000);
      speechSynthesis.speak(u);
    });
  }
  async function run() {
    var config = await fetch('/host-config.json').then(function (r) { return r.json(); });
    var out = { hasSpeech: typeof speechSynthesis !== 'undefined' };
    if (out.hasSpeech) {
      var list = await voices();
      out.voices = list.map(function (v) { return v.name + '|' + v.lang + (v.default ? '|default' : ''); });
      out.dutch = await speak('De kat zit op de mat en het regent.', 'nl-NL');
      out.english = await speak('The cat sat on the mat.', 'en-US');
    }
    await send(config, '/results', out);
  }
  run().catch(function (e) { send({ reportOrigin: '' }, '/results', { failed: String(e) }); });
})();
