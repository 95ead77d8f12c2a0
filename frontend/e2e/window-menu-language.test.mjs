// The native menu bar in the interface language, in the real window (GTK
// and WebKitGTK) under a virtual display: the language picked on the start
// page relabels the menu bar (German, read back with tesseract) and, for
// Arabic, lays it out from the right; in the dark theme the picker's open
// list (the host's widget, not the page's) is dark too. The screenshots, with
// a menu or the list open, are kept.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { describe, test } from 'node:test';
import { desktop, freshHome, ocrText, readPpm, screens, startDesktop } from './harness.mjs';

const run = promisify(execFile);
const skip = !desktop ? 'FOLIVANE_DESKTOP names no folivane-desktop' : !process.env.DISPLAY ? 'no display' : false;
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 30000 })).stdout.trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const MENU_BAR_PX = 27;
// The start page's language picker in the 1200 x 800 window (at the other
// end in a right-to-left language), and how far down its list a language is
// (English first).
const PICKER = { ltr: [1056, MENU_BAR_PX + 26], rtl: [144, MENU_BAR_PX + 26] };
const PLACE = { en: 0, de: 5, ar: 2 };

async function startPage(work) {
  const home = freshHome();
  const app = await startDesktop([], home.env);
  try {
    const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', '^Folivane$')).split('\n')[0];
    const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(await xdotool('getwindowgeometry', id)).map(Number);
    await xdotool('windowfocus', '--sync', id);
    await sleep(4000);
    const w = {
      shot: async (name) => {
        const path = join(screens, name);
        await run('import', ['-window', 'root', path]);
        return path;
      },
      pick: async (code, from = 'ltr') => {
        const [px, py] = PICKER[from];
        await xdotool('mousemove', '--sync', String(x + px), String(y + py));
        await xdotool('click', '1');
        await sleep(1200);
        await xdotool('key', '--delay', '150', 'Home', ...Array(PLACE[code]).fill('Down'), 'Return');
        await sleep(2500);
      },
      // The menu bar's text as tesseract reads it.
      readBar: async (name, lang) => {
        const path = await w.shot(name);
        const crop = join(home.home, `bar-${name}`);
        await run('convert', [path, '-crop', `1200x${MENU_BAR_PX}+${x}+${y}`, '+repage', '-resize', '300%', crop]);
        return ocrText(crop, '-l', lang, '--psm', '7').trim();
      },
      // The bar's ink once `laidOut` holds of it (a loaded machine lays the
      // bar out again some seconds after the pick), or as it stands after 20 s.
      barInkOnce: async (name, laidOut) => {
        for (const end = Date.now() + 20000; ; ) {
          const ink = await w.barInk(name);
          if (laidOut(ink) || Date.now() >= end) return ink;
          await sleep(500);
        }
      },
      // Dark (text) pixels of the menu bar in its first and last 300 pixels.
      barInk: async (name) => {
        const path = await w.shot(name);
        const ppm = join(home.home, `bar-${name}.ppm`);
        await run('convert', [path, '-crop', `1200x${MENU_BAR_PX}+${x}+${y}`, '+repage', ppm]);
        const { width, height, at } = readPpm(ppm);
        const ink = (x0, x1) => {
          let n = 0;
          for (let py = 0; py < height; py++) for (let px = x0; px < x1; px++) if (at(px, py).every((c) => c < 110)) n++;
          return n;
        };
        return { left: ink(0, 300), right: ink(width - 300, width) };
      },
      click: async (px, py) => {
        await xdotool('mousemove', '--sync', String(x + px), String(y + py));
        await xdotool('click', '1');
        await sleep(1500);
      },
      // The share of light pixels in a window region [x0, y0, x1, y1].
      lightShare: async (name, [x0, y0, x1, y1]) => {
        const path = await w.shot(name);
        const ppm = join(home.home, `region-${name}.ppm`);
        await run('convert', [path, '-crop', `${x1 - x0}x${y1 - y0}+${x + x0}+${y + y0}`, '+repage', ppm]);
        const { width, height, at } = readPpm(ppm);
        let light = 0;
        for (let py = 0; py < height; py++) for (let px = 0; px < width; px++) if (at(px, py).every((c) => c > 200)) light++;
        return light / (width * height);
      },
      keys: async (...keys) => {
        await xdotool('key', '--delay', '200', ...keys);
        await sleep(900);
      },
      // Help, then its first item, About: the panel found by its title, shot
      // and read with tesseract in `lang`, then its licence page (the button
      // at the start of its row) the same way; Escape closes it.
      about: async (title, name, lang, from = 'ltr') => {
        await w.keys('F10', from === 'ltr' ? 'Left' : 'Right', 'Down', 'Return');
        const panel = (await xdotool('search', '--sync', '--onlyvisible', '--name', `^${title}$`)).split('\n')[0];
        await sleep(1500);
        const geometry = await xdotool('getwindowgeometry', panel);
        const [, px, py] = /Position: (-?\d+),(-?\d+)/.exec(geometry).map(Number);
        const [, pw, ph] = /Geometry: (\d+)x(\d+)/.exec(geometry).map(Number);
        const read = async (shot) => {
          const path = await w.shot(shot);
          const crop = join(home.home, `about-${shot}`);
          await run('convert', [path, '-crop', `${pw}x${ph}+${px}+${py}`, '+repage', '-resize', '200%', crop]);
          return ocrText(crop, '-l', lang).trim();
        };
        const main = await read(name);
        await xdotool('mousemove', '--sync', String(from === 'ltr' ? px + 40 : px + pw - 40), String(py + ph - 22));
        await xdotool('click', '1');
        await sleep(1500);
        const licence = await read(name.replace('.png', '-licence.png'));
        await w.keys('Escape');
        return { main, licence };
      },
    };
    await work(w);
  } finally {
    await app.stop();
    home.remove();
  }
}

describe('the menu bar in the interface language', { skip }, () => {
  test('German relabels the bar; Arabic lays it out from the right; English comes back', async () => {
    await startPage(async (w) => {
      const english = await w.barInkOnce('window-menu-en.png', (ink) => ink.left > 50 && ink.right === 0);
      assert.ok(english.left > 50 && english.right === 0, JSON.stringify(english));

      await w.pick('de');
      const german = await w.readBar('window-menu-de.png', 'deu');
      assert.match(german, /Datei\s+Bearbeiten\s+Ansicht\s+Hilfe/, german);
      await w.keys('F10', 'Right');
      await w.shot('window-menu-de-file-open.png');
      await w.keys('Escape', 'Escape');

      await w.pick('ar');
      const arabic = await w.barInkOnce('window-menu-ar.png', (ink) => ink.right > 50 && ink.left === 0);
      assert.ok(arabic.right > 50 && arabic.left === 0, JSON.stringify(arabic));
      // F10 opens the application menu, at the right end; Left goes on to File.
      await w.keys('F10', 'Left');
      await w.shot('window-menu-ar-file-open.png');
      await w.keys('Escape', 'Escape');

      await w.pick('en', 'rtl');
      const back = await w.readBar('window-menu-en-again.png', 'eng');
      assert.match(back, /Folivane\s+File\s+Edit\s+View\s+Help/, back);
      const again = await w.barInk('window-menu-en-again.png');
      assert.ok(again.left > 50 && again.right === 0, JSON.stringify(again));
    });
  });

  // The host's About panel: its title, licence, comments line and buttons in
  // the interface language, the product's name, version and copyright as
  // they are; light and dark, left to right and right to left.
  test('the About panel follows the interface language', async () => {
    await startPage(async (w) => {
      const english = await w.about('About Folivane', 'window-about-en.png', 'eng');
      assert.match(english.main, /Open, read, edit/, english.main);
      assert.match(english.main, /Close/, english.main);
      assert.match(english.licence, /free to use/, english.licence);

      await w.pick('de');
      const german = await w.about('Über Folivane', 'window-about-de.png', 'deu');
      assert.match(german.main, /Computer öffnen/, german.main);
      assert.match(german.main, /Schließen/, german.main);
      assert.doesNotMatch(german.main, /Close|License/, german.main);
      assert.match(german.licence, /kostenlos nutzbar/, german.licence);
      // The Help items named as the German menu names them.
      assert.match(german.licence, /Open-Source-Hinweise/, german.licence);
      assert.doesNotMatch(german.licence, /free to use/, german.licence);

      await w.pick('ar');
      // Found by its Arabic title; none of the English words is left.
      const arabic = await w.about('حول Folivane', 'window-about-ar.png', 'eng', 'rtl');
      assert.doesNotMatch(arabic.main, /Open, read|Close|License/, arabic.main);
      assert.doesNotMatch(arabic.licence, /free to use|commercially/, arabic.licence);
      // The moon, at the other end of the top bar in Arabic.
      await w.click(1200 - 1171, MENU_BAR_PX + 26);
      const dark = await w.about('حول Folivane', 'window-about-ar-dark.png', 'eng', 'rtl');
      assert.doesNotMatch(dark.main, /Open, read|Close/, dark.main);
      await w.pick('en', 'rtl');
      const back = await w.about('About Folivane', 'window-about-en-dark.png', 'eng');
      assert.match(back.licence, /free to use/, back.licence);
    });
  });

  test('the language list opens dark in the dark theme, light in the light one', async () => {
    await startPage(async (w) => {
      // The list below the picker: the first twelve languages.
      const LIST = [1000, MENU_BAR_PX + 50, 1120, MENU_BAR_PX + 340];
      await w.click(...PICKER.ltr);
      const light = await w.lightShare('window-picker-light.png', LIST);
      await w.keys('Escape');
      assert.ok(light > 0.6, `light theme: ${light}`);
      // The moon beside the picker.
      await w.click(1171, MENU_BAR_PX + 26);
      await w.click(...PICKER.ltr);
      const dark = await w.lightShare('window-picker-dark.png', LIST);
      await w.keys('Escape');
      assert.ok(dark < 0.2, `dark theme: ${dark}`);
      await w.keys('F10', 'Right');
      await w.shot('window-menu-dark-file-open.png');
      await w.keys('Escape', 'Escape');
    });
  });
});
