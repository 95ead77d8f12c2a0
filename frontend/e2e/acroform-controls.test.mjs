// The controls of each AcroForm field kind over a form made in code
// (formPdfs.mjs), against the real core over the loopback bridge in Debian's
// chromium: the request each control sends, the comb field's cells, the radio
// group at /V /Off, the editable combo box committing on blur and the
// read-only field. A screenshot is kept.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { answerInPage, bridgeSession, desktop, screens, seedStorage, until } from './harness.mjs';
import { writeFacesPdf, writeFormPdf, writeNoRotatePdf } from './formPdfs.mjs';

const skip = desktop ? false : 'FOLIVANE_DESKTOP names no folivane-desktop';

describe('AcroForm controls of every kind', { skip }, () => {
  let file;
  const session = bridgeSession(() => {
    file = writeFormPdf(join(session.docs, 'kinds.pdf'));
  });

  test('each control sends its kind of request', async () => {
    const page = await session.tab();
    await page.addInitScript(() => localStorage.clear());
    const writes = [];
    await answerInPage(page, { take_pending_opens: [file] });
    // Only watched, not held: a route would hold every request of the page.
    page.on('request', (r) => new URL(r.url()).pathname === '/invoke/set_form_value' && writes.push(r.postDataJSON().request));
    await page.goto(session.app.url);
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
    await page.evaluate(() => window.__folivane_test__.viewer.setZoom(1));
    await page.waitForFunction(() => window.__folivane_test__.viewer.zoom === 1);
    assert.match(await page.locator('[data-testid="form-bar"]').innerText(), /Fields: 8 · Click a field to fill it in\./);
    const control = (name) => page.locator(`[data-form-field="${name}"]`);
    const settled = async (n) => {
      await page.waitForFunction(() => true);
      for (let i = 0; i < 200 && writes.length < n; i++) await page.waitForTimeout(100);
      assert.equal(writes.length, n, JSON.stringify(writes));
    };

    // The comb field: 5 cells of 20 px at size 12.
    const comb = await control('code').evaluate((el) => {
      const s = getComputedStyle(el);
      return { spacing: s.letterSpacing, indent: s.textIndent, max: el.maxLength };
    });
    assert.deepEqual(comb, { spacing: '12.8px', indent: '6.4px', max: 5 });
    assert.equal(await control('secret').getAttribute('type'), 'password');

    // The radio group at /V /Off shows no button checked.
    const radios = page.locator('[data-form-name="size"]');
    assert.equal(await radios.count(), 2);
    assert.deepEqual(await radios.evaluateAll((els) => els.map((e) => e.checked)), [false, false]);
    await radios.nth(1).check();
    await settled(1);
    assert.deepEqual(writes[0], { kind: 'radio', name: 'size', export: 'large' });

    await control('agree').check();
    await settled(2);
    assert.deepEqual(writes[1], { kind: 'checkbox', name: 'agree', checked: true });

    await control('fruit').selectOption(['a', 'c']);
    await settled(3);
    assert.deepEqual(writes[2], { kind: 'multiChoice', name: 'fruit', values: ['a', 'c'] });

    // The editable combo box commits when it is left.
    await control('colour').fill('Purple');
    await page.waitForTimeout(300);
    assert.equal(writes.length, 3, 'typing alone writes nothing');
    await control('name').click();
    await settled(4);
    assert.deepEqual(writes[3], { kind: 'choice', name: 'colour', value: 'Purple' });

    // The read-only field cannot be typed into.
    await control('fixed').click();
    await page.keyboard.type('xyz');
    assert.equal(await control('fixed').inputValue(), 'Locked');
    mkdirSync(screens, { recursive: true });
    await page.screenshot({ path: join(screens, 'acroform-controls.png') });
    await page.waitForTimeout(300);
    assert.equal(writes.length, 4);
  });

  test('a held write: a model load meanwhile keeps the typed value, and an update of the field being typed in changes only what was committed', async () => {
    const page = await session.tab();
    await page.addInitScript(() => localStorage.clear());
    const writes = [];
    await answerInPage(page, { take_pending_opens: [file] });
    await page.route('**/invoke/set_form_value', async (r) => {
      const request = r.request().postDataJSON().request;
      writes.push(request);
      await new Promise((done) => setTimeout(done, 1000));
      if (request.name !== 'name') return r.continue();
      // The core's answer, as a calculation that set "secret" would give it.
      const response = await r.fetch();
      const report = await response.json();
      report.updated.push({ name: 'secret', value: 'calc' });
      return r.fulfill({ response, body: JSON.stringify(report) });
    });
    await page.goto(session.app.url);
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
    const control = (name) => page.locator(`[data-form-field="${name}"]`);

    await control('name').click();
    await page.keyboard.type('Alice');
    await page.keyboard.press('Tab');
    // While the write is held, a load of the model leaves the typed values.
    await page.evaluate(() => window.__folivane_test__.forms.reload());
    await page.keyboard.type('typed');
    await page.waitForTimeout(300);
    assert.equal(await control('name').inputValue(), 'Alice');
    // The answer names "secret", where the user is typing: the text stays.
    await page.waitForTimeout(1500);
    assert.equal(await control('secret').inputValue(), 'typed');
    assert.equal(await control('name').inputValue(), 'Alice');
    // Its committed value became "calc": with that text again, leaving the
    // field writes nothing more.
    await control('secret').fill('calc');
    await control('name').click();
    await page.waitForTimeout(1500);
    assert.deepEqual(writes, [{ kind: 'text', name: 'name', value: 'Alice' }]);
  });

  // Each control edits its field in the kind of face the page draws it in,
  // and a fill the core drew in a stand-in for the field's font (a subset)
  // says so once, in the interface's language; the list box in Courier is
  // saved drawn with the form's own Courier object. Light, dark and Arabic
  // screenshots are kept.
  for (const [look, seed, told] of [
    ['light', {}, /^The font ABCDEF\+ArialMT of the field cut cannot draw new text: the value is drawn in Helvetica\.$/],
    ['dark', { dark: true }, /^The font ABCDEF\+ArialMT of the field cut cannot draw new text: the value is drawn in Helvetica\.$/],
    ['arabic', { language: 'ar' }, /^لا يستطيع الخط \u2068ABCDEF\+ArialMT\u2069 في الحقل \u2068cut\u2069 رسم نص جديد/],
  ]) {
    test(`a field is edited in its own face and a stand-in font is told once (${look})`, async () => {
      const faces = writeFacesPdf(join(session.docs, `faces-${look}.pdf`));
      const page = await session.tab();
      await seedStorage(page, seed);
      const answers = [];
      page.on('response', async (r) => new URL(r.url()).pathname === '/invoke/set_form_value' && answers.push(await r.json().catch(() => null)));
      await answerInPage(page, { take_pending_opens: [faces] });
      await page.goto(session.app.url);
      await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
      await page.evaluate(() => window.__folivane_test__.viewer.setZoom(2));
      await page.waitForFunction(() => window.__folivane_test__.viewer.zoom === 2);
      const control = (name) => page.locator(`[data-form-field="${name}"]`);
      const faceOf = (name) =>
        control(name).evaluate((el) => {
          const s = getComputedStyle(el);
          return { family: s.fontFamily, weight: s.fontWeight, style: s.fontStyle };
        });
      assert.match((await faceOf('mono')).family, /monospace$/);
      assert.match((await faceOf('pick')).family, /monospace$/);
      assert.deepEqual({ ...(await faceOf('serif')), family: /serif$/.test((await faceOf('serif')).family) }, { family: true, weight: '700', style: 'normal' });
      assert.match((await faceOf('cut')).family, /sans-serif$/);
      // A fixed-width face: "iiii" and "WWWW" take the same width.
      const widths = await control('mono').evaluate((el) => {
        const ctx = document.createElement('canvas').getContext('2d');
        ctx.font = `${getComputedStyle(el).fontSize} ${getComputedStyle(el).fontFamily}`;
        return [ctx.measureText('iiii').width, ctx.measureText('WWWW').width];
      });
      assert.ok(Math.abs(widths[0] - widths[1]) < 0.5, `the mono control's face is fixed-width: ${widths}`);

      const toast = page.locator('[data-testid="shell-toast"]');
      await control('pick').selectOption('Ada');
      await until(() => answers.length >= 1);
      await control('mono').click();
      await page.keyboard.type('Courier iiii WWWW');
      await control('cut').click();
      await until(() => answers.length >= 2);
      assert.equal(answers.filter((a) => a?.warnings).length, 0, JSON.stringify(answers));
      await page.keyboard.type('Ada');
      await control('serif').click();
      await until(() => answers.length >= 3);
      assert.equal(answers[2].warnings?.[0]?.code, 'form-font-unusable', JSON.stringify(answers[2]));
      await toast.waitFor({ timeout: 10000 });
      assert.match(await toast.innerText(), told);
      await page.keyboard.type('Serif bold');
      mkdirSync(screens, { recursive: true });
      await page.screenshot({ path: join(screens, `acroform-faces-${look}.png`) });
      // Filled again, the field says nothing more.
      await toast.waitFor({ state: 'detached', timeout: 10000 });
      await control('cut').fill('Adam');
      await control('mono').click();
      await until(() => answers.length >= 5);
      assert.equal(answers[4].warnings?.[0]?.code, 'form-font-unusable');
      await page.waitForTimeout(500);
      assert.equal(await toast.count(), 0, 'the stand-in is told once');

      if (look !== 'light') return;
      const saved = join(session.docs, 'faces-saved.pdf');
      assert.equal(await page.evaluate((path) => window.__FOLIVANE_IPC__.invoke('save_pdf', { path }), saved), null);
      execFileSync('qpdf', ['--check', saved]);
      // The list box's rows are drawn with the form's Courier, object 5.
      const objects = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=qpdf', saved], { encoding: 'utf8' })).qpdf[1];
      const appearance = objects[`obj:${objects['obj:10 0 R'].value['/AP']['/N']}`].stream.dict;
      assert.equal(appearance['/Resources']['/Font']['/Cour'], '5 0 R');
    });
  }

  test('a text typed and saved at once with Ctrl+S, the field never left, is in the saved file', async () => {
    const typed = join(session.docs, 'typed-saved.pdf');
    copyFileSync(file, typed);
    const page = await session.tab();
    await page.addInitScript(() => localStorage.clear());
    await answerInPage(page, { take_pending_opens: [typed] });
    await page.goto(session.app.url);
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
    await page.locator('[data-form-field="name"]').click();
    await page.keyboard.type('Typed then saved');
    await page.keyboard.press('Control+s');
    await page.getByText('Saved on this device').waitFor({ timeout: 20000 });
    // The toast stands in the document's column, clear of the tool panel,
    // the page bar and the task bar's "Saved", which show with it.
    const boxes = await page.evaluate(() =>
      Object.fromEntries(
        [['toast', '[data-testid="shell-toast"]'], ['column', 'main.canvas-column'], ['panel', '[data-testid="tool-panel"]'], ['pageBar', '[data-testid="bottom-bar"]'], ['tasks', '[data-testid="task-bar"]']]
          .map(([name, selector]) => [name, document.querySelector(selector)?.getBoundingClientRect().toJSON() ?? null]),
      ),
    );
    const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
    assert.ok(boxes.toast.left >= boxes.column.left && boxes.toast.right <= boxes.column.right, JSON.stringify(boxes));
    for (const other of ['panel', 'pageBar', 'tasks']) if (boxes[other]) assert.ok(apart(boxes.toast, boxes[other]), `the toast covers the ${other}: ${JSON.stringify(boxes)}`);
    assert.ok(boxes.tasks, 'the task bar shows the save beside the toast');
    const acroform = JSON.parse(execFileSync('qpdf', ['--json', '--json-key=acroform', typed], { encoding: 'utf8' })).acroform;
    assert.equal(acroform.fields.find((f) => f.fullname === 'name').value.replace(/^u:/, ''), 'Typed then saved');
    // The caret is still in the field, and the document is saved.
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-form-name')), 'name');
    assert.equal(await page.evaluate(() => window.__FOLIVANE_IPC__.invoke('has_unsaved_changes', {})), false);
  });

  // The ink the page draws over the list box's rectangle (the only ink on
  // the page) lies inside its control, on a cropped and on a rotated page as
  // on a plain one.
  for (const [label, pageEntries] of [
    ['plain', ''],
    ['cropped', '/CropBox [100 100 500 700]'],
    ['rotated', '/Rotate 90'],
  ]) {
    test(`the controls lie over the widgets on a ${label} page`, async () => {
      const path = writeFormPdf(join(session.docs, `kinds-${label}.pdf`), { page: pageEntries, marker: 'fruit' });
      const page = await session.tab();
      await page.addInitScript(() => localStorage.clear());
      await answerInPage(page, { take_pending_opens: [path] });
      await page.goto(session.app.url);
      await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
      await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
      await page.waitForTimeout(1000);
      const found = await page.evaluate(() => {
        const canvas = document.querySelector('canvas[data-page-canvas="0"]');
        const box = canvas.getBoundingClientRect();
        const ctx = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
        ctx.drawImage(canvas, 0, 0);
        const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
        const sx = box.width / canvas.width;
        const sy = box.height / canvas.height;
        const ink = [];
        for (let y = 0; y < canvas.height; y++)
          for (let x = 0; x < canvas.width; x++) {
            const i = 4 * (y * canvas.width + x);
            if (data[i] + data[i + 1] + data[i + 2] < 200) ink.push([box.left + x * sx, box.top + y * sy]);
          }
        const controls = [...document.querySelectorAll('[data-form-name="fruit"]')].map((e) => e.getBoundingClientRect());
        const outside = ink.filter(([x, y]) => !controls.some((c) => x >= c.left - 2 && x <= c.right + 2 && y >= c.top - 2 && y <= c.bottom + 2));
        return { ink: ink.length, outside: outside.length };
      });
      await page.screenshot({ path: join(screens, `acroform-controls-${label}.png`) });
      assert.ok(found.ink > 100, `the page shows the marker (${found.ink} dark pixels)`);
      assert.equal(found.outside, 0, `${found.outside} of ${found.ink} dark pixels lie outside the field's control`);
    });
  }

  // NoRotate widgets on a turned page: the page draws them upright where
  // mutool and pdftoppm do, and their controls stand there, upright too,
  // each covering its widget's ink.
  test('the controls of NoRotate widgets stand upright over them on a rotated page', async () => {
    const path = writeNoRotatePdf(join(session.docs, 'no-rotate.pdf'));
    const page = await session.tab();
    await page.addInitScript(() => localStorage.clear());
    await answerInPage(page, { take_pending_opens: [path] });
    await page.goto(session.app.url);
    await page.locator('[data-testid="acroform-overlay"]').waitFor({ timeout: 30000 });
    await page.waitForFunction(() => document.querySelector('[data-page-index="0"] .page-view')?.getAttribute('data-rendered') === 'true', null, { timeout: 30000 });
    await page.waitForTimeout(1000);
    const found = await page.evaluate(() => {
      const canvas = document.querySelector('canvas[data-page-canvas="0"]');
      const box = canvas.getBoundingClientRect();
      const ctx = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
      ctx.drawImage(canvas, 0, 0);
      const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      const sx = box.width / canvas.width;
      const sy = box.height / canvas.height;
      const controls = {};
      for (const name of ['upright', 'tick']) {
        const r = document.querySelector(`[data-form-name="${name}"]`).getBoundingClientRect();
        controls[name] = { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height, ink: 0 };
      }
      let ink = 0;
      let outside = 0;
      for (let y = 0; y < canvas.height; y++)
        for (let x = 0; x < canvas.width; x++) {
          const i = 4 * (y * canvas.width + x);
          if (data[i] + data[i + 1] + data[i + 2] >= 200) continue;
          ink++;
          const [px, py] = [box.left + x * sx, box.top + y * sy];
          const c = Object.values(controls).find((c) => px >= c.left - 2 && px <= c.right + 2 && py >= c.top - 2 && py <= c.bottom + 2);
          if (c) c.ink++;
          else outside++;
        }
      return { ink, outside, controls, zoom: box.width / 792, sx, sy };
    });
    await page.screenshot({ path: join(screens, 'acroform-controls-no-rotate.png') });
    assert.ok(found.ink > 100, `the page shows the widgets (${found.ink} dark pixels)`);
    assert.equal(found.outside, 0, `${found.outside} of ${found.ink} dark pixels lie outside the controls`);
    const { upright, tick } = found.controls;
    // 200 by 30 points, upright: wide, not tall, as the page shows it.
    assert.ok(Math.abs(upright.width - 200 * found.zoom) < 3 && Math.abs(upright.height - 30 * found.zoom) < 3, `the text control is ${upright.width} by ${upright.height} px at ${found.zoom} px a point`);
    // Each control lies over its widget: most of its box is the widget's ink.
    for (const [name, c] of Object.entries(found.controls)) {
      const area = (c.width / found.sx) * (c.height / found.sy);
      assert.ok(c.ink > 0.7 * area, `${name}: ${c.ink} dark pixels under a control of ${Math.round(area)}`);
    }
    assert.ok(tick.width > 0);
  });
});
