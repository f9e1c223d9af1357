// What the window draws around the screens, on the phone or, with
// MEMORANT_E2E_DEVICE=tablet, on the tablet, read from the window's picture
// (the #picture canvas) and its accessible layer: alerts wrap their texts
// inside their box and show in the app's tint, also the storage question in
// a window of its own; the shared-deck screen's error shows whole; the
// library's edit mode draws a pencil over the covers, covers show their
// gradient, the cover picker shows 40 x 40 swatches, the add menu's plus is
// tinted and, on the tablet, its popover points at its button and keeps off
// the screen's edges, and sheets round all their corners; the card page
// under an action sheet or a menu stays in view, dimmed as much as the rest;
// the multiple-choice hint's hand is drawn as a hand.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Session, program, startInLibrary, startInTutorial } from './display-session.mjs';

const tablet = process.env.MEMORANT_E2E_DEVICE === 'tablet';
const device = tablet ? 'tablet' : 'phone';
// The app's tint ("e45050") and the platform's blue.
const tint = [0xe4, 0x50, 0x50];

// --- Reading the picture ---

// The box of an element in the screen's points.
async function boxOf(s, locator) {
  const [box, screen] = await Promise.all([locator.last().boundingBox(), s.page.locator('#screen').boundingBox()]);
  assert.ok(box, 'the element is on screen');
  return { x: box.x - screen.x, y: box.y - screen.y, width: box.width, height: box.height };
}

// The picture's pixels in a rectangle of points: { scale, width, height,
// at(x, y) -> [r, g, b] } with x, y in pixels from the rectangle's corner.
async function pixels(s, rect) {
  const grabbed = await s.page.locator('#picture').evaluate((canvas, r) => {
    const scale = canvas.width / canvas.getBoundingClientRect().width;
    const x = Math.max(0, Math.round(r.x * scale)), y = Math.max(0, Math.round(r.y * scale));
    const width = Math.max(1, Math.min(canvas.width - x, Math.round(r.width * scale)));
    const height = Math.max(1, Math.min(canvas.height - y, Math.round(r.height * scale)));
    const { data } = canvas.getContext('2d').getImageData(x, y, width, height);
    return { scale, width, height, data: Array.from(data) };
  }, rect);
  return {
    ...grabbed,
    // Where the picture is clear, the screen's white background shows.
    at(x, y) {
      const i = (y * grabbed.width + x) * 4;
      const a = grabbed.data[i + 3] / 255;
      return [0, 1, 2].map((k) => Math.round(grabbed.data[i + k] * a + 255 * (1 - a)));
    },
    *all() {
      for (let y = 0; y < grabbed.height; ++y) for (let x = 0; x < grabbed.width; ++x) yield [x, y, this.at(x, y)];
    },
  };
}

const isRed = ([r, g, b]) => r - b > 70 && r - g > 70;
const isBlue = ([r, g, b]) => b - r > 70;
const isDarkGrey = ([r, g, b]) => Math.max(r, g, b) < 90 && Math.max(r, g, b) - Math.min(r, g, b) < 25;
const brightness = ([r, g, b]) => (r + g + b) / 3;

// The ink of a text or symbol in a box: its pixels that differ from the
// box's most common colour (its background).
function ink(picture) {
  const counts = new Map();
  for (const [, , c] of picture.all()) counts.set(c.join(), (counts.get(c.join()) ?? 0) + 1);
  const background = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number);
  const inked = [];
  for (const [x, y, c] of picture.all())
    if (Math.abs(c[0] - background[0]) + Math.abs(c[1] - background[1]) + Math.abs(c[2] - background[2]) > 90)
      inked.push({ x, y, c });
  return inked;
}

// The box of pixels of about that colour in a rectangle of points (in points).
async function blobOf(s, rect, colour, tolerance = 24) {
  const picture = await pixels(s, rect);
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const [x, y, c] of picture.all()) {
    if (c.some((v, i) => Math.abs(v - colour[i]) > tolerance)) continue;
    minX = Math.min(minX, x); maxX = Math.max(maxX, x); minY = Math.min(minY, y); maxY = Math.max(maxY, y);
  }
  if (minX === Infinity) return null;
  const k = picture.scale;
  return { x: rect.x + minX / k, y: rect.y + minY / k, width: (maxX - minX + 1) / k, height: (maxY - minY + 1) / k };
}

// --- Alerts ---

describe(`alerts (${device})`, () => {
  let s;
  before(async () => {
    // A damaged deck, under a name long enough that the error's path is a
    // long unbroken word.
    s = new Session(`chrome-${device}-alerts`);
    s.home = mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
    mkdirSync(path.join(s.home, 'Documents'), { recursive: true });
    writeFileSync(path.join(s.home, 'Documents', `Damaged_${'deck_'.repeat(16)}notes.flashcards`), 'no zip at all');
    await s.start();
  });
  after(() => s?.close());

  test('the storage question, in a window of its own, shows its buttons in the app\'s tint', async () => {
    await s.button('Later').waitFor();
    await s.settle();
    await s.save('01-storage-question');
    const inked = ink(await pixels(s, await boxOf(s, s.button('Later'))));
    assert.ok(inked.filter(({ c }) => isRed(c)).length > 10, 'the title is in the app\'s red');
    assert.equal(inked.filter(({ c }) => isBlue(c)).length, 0, 'nothing of it is blue');
    await s.tapButton('Later');
    await s.gone(s.button('Later'));
  });

  test('a damaged deck\'s error wraps its long path inside the alert, which stays on the screen', async () => {
    await s.tap(s.row(/^Damaged/));
    await s.button('OK').waitFor();
    // The window checks every settled frame: no text of the alert is cut.
    await s.settle();
    await s.save('02-damaged-deck-error');
    const ok = await boxOf(s, s.button('OK'));
    const support = await boxOf(s, s.button('Contact Support'));
    const message = await boxOf(s, s.text(/^Can't open/));
    const screen = await s.page.locator('#screen').boundingBox();
    const box = { x: Math.min(ok.x, support.x), right: Math.max(ok.x + ok.width, support.x + support.width) };
    assert.ok(message.y >= 0 && ok.y + ok.height <= screen.height, 'the alert lies within the screen');
    assert.ok(message.x >= box.x && message.x + message.width <= box.right, 'the message lies within the box');
    // Beside the box, from its texts down to its buttons, the dimmed screen
    // shows nothing of the alert's texts.
    const top = message.y, height = ok.y + ok.height - message.y;
    for (const side of [{ x: box.x - 14, width: 12 }, { x: box.right + 2, width: 12 }]) {
      const beside = await pixels(s, { x: side.x, y: top, width: side.width, height });
      const dark = [...beside.all()].filter(([, , c]) => brightness(c) < 120);
      assert.equal(dark.length, 0, `no text runs out of the alert at x = ${side.x}`);
    }
    // Its buttons are in the app's red, as every alert's.
    const okInk = ink(await pixels(s, ok));
    assert.ok(okInk.filter(({ c }) => isRed(c)).length > 10, 'OK is in the app\'s red');
    assert.equal(okInk.filter(({ c }) => isBlue(c)).length, 0, 'nothing of OK is blue');
    await s.tapButton('OK');
    await s.gone(s.button('OK'));
  });

  test('the shared-deck screen shows its error whole, on two lines', async () => {
    const second = execFileSync(program, ['--no-browser', 'memorant://downloaddeck/no-such-deck'], {
      env: { ...process.env, MEMORANT_HOME: s.home, DISPLAY: '', WAYLAND_DISPLAY: '' }, encoding: 'utf8', timeout: 30000,
    });
    assert.match(second, /already runs/);
    const error = s.text(/Deck unavailable at the moment/);
    await error.waitFor();
    await s.settle();
    await s.save('03-shared-deck-error');
    const box = await boxOf(s, error);
    const inked = ink(await pixels(s, { ...box, height: box.height + 4 }));
    const rows = new Set(inked.map(({ y }) => y));
    const span = (Math.max(...rows) - Math.min(...rows) + 1) / (await pixels(s, box)).scale;
    // One line of 12-point text is about 12 points high; two are more than 20.
    assert.ok(span > 20, `the error takes two lines (its text spans ${span} points)`);
    await s.tapButton('Cancel');
  });
});

// --- The library ---

// Bar buttons by what they show (a symbol's name, or a name saying what they do).
const addButton = /^plus$|^add/i;
const photoButton = /^photo$|image/i;

// The cover of a row: the box of its coloured pixels at the row's leading
// side (from `skip` points in: edit mode's red minus comes first).
async function coverOf(s, row, skip = 0) {
  const whole = await boxOf(s, row);
  const box = { ...whole, x: whole.x + skip };
  const picture = await pixels(s, { x: box.x, y: box.y, width: 140, height: box.height });
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const [x, y, [r, g, b]] of picture.all()) {
    if (Math.max(r, g, b) - Math.min(r, g, b) < 60) continue;
    minX = Math.min(minX, x); maxX = Math.max(maxX, x); minY = Math.min(minY, y); maxY = Math.max(maxY, y);
  }
  if (minX === Infinity) return null;
  const k = picture.scale;
  return { x: box.x + minX / k, y: box.y + minY / k, width: (maxX - minX + 1) / k, height: (maxY - minY + 1) / k };
}

describe(`the library (${device})`, () => {
  let s;
  before(async () => {
    s = await startInLibrary(`chrome-${device}-library`);
  });
  after(() => s?.close());

  test('a cover shows its gradient; in edit mode a pencil; tapped, the picker\'s 40 x 40 colour swatches', async () => {
    const row = s.row(/^Tutorial/);
    // The cover comes once the deck's details are read.
    let cover = null;
    for (let tries = 0; tries < 50 && !cover; ++tries) {
      await s.settle();
      cover = await coverOf(s, row);
    }
    assert.ok(cover, 'the row shows a coloured cover');
    assert.ok(Math.abs(cover.width - 64) < 2 && Math.abs(cover.height - 45) < 2, `a 64 x 45 cover (${JSON.stringify(cover)})`);
    // The deck's file has no thumbnail yet: its cover style is drawn as a
    // thumbnail draws it, a gradient from top to bottom.
    const edge = await pixels(s, { x: cover.x + 1, y: cover.y, width: 2, height: cover.height });
    const top = edge.at(0, 1), bottom = edge.at(0, edge.height - 2);
    // The start colour a point below the cover's top edge, which a picture of
    // one pixel a point draws blended with the row's background.
    const start = edge.at(0, Math.round(edge.scale));
    assert.ok(top.reduce((sum, v, i) => sum + Math.abs(v - bottom[i]), 0) > 40,
      `the cover's top (${top}) and bottom (${bottom}) differ`);

    await s.tapButton('Edit');
    await s.button('Done').waitFor();
    await s.settle();
    await s.save('01-edit-mode');
    // A light pencil lies over the cover's lower right corner: lighter than
    // the cover's colour at the left end of the same row (the gradient runs
    // from top to bottom), there and nowhere else.
    const edited = await coverOf(s, row, 40);
    assert.ok(edited, 'the row shows its cover in edit mode');
    const now = await pixels(s, { x: edited.x, y: edited.y, width: 64, height: 45 });
    let pencil = 0, elsewhere = 0;
    for (const [x, y, c] of now.all()) {
      if (brightness(c) <= brightness(now.at(1, y)) + 25) continue;
      if (x >= now.width * 0.6 && y >= now.height * 0.5) ++pencil;
      else ++elsewhere;
    }
    assert.ok(pencil > 15 * now.scale * now.scale && elsewhere <= pencil / 10,
      `a pencil at the cover's lower right (${pencil} lightened pixels there, ${elsewhere} elsewhere)`);

    // A tap on the cover opens the cover picker; the selected colour is a
    // 40 x 40 swatch of the cover's start colour.
    await s.settle();
    await s.page.mouse.click((await s.page.locator('#screen').boundingBox()).x + edited.x + 8,
      (await s.page.locator('#screen').boundingBox()).y + edited.y + 8);
    const screen = await s.page.locator('#screen').boundingBox();
    const lower = { x: 0, y: screen.height - 300, width: screen.width, height: 300 };
    const swatchColour = start;
    let swatch = null;
    for (let tries = 0; tries < 100 && !swatch; ++tries) {
      await s.settle();
      swatch = await blobOf(s, lower, swatchColour, 30);
    }
    await s.save('02-cover-picker');
    assert.ok(swatch, 'the picker shows the deck\'s colour');
    assert.ok(Math.abs(swatch.width - 40) <= 2 && Math.abs(swatch.height - 40) <= 2,
      `the swatch is 40 x 40 points (${swatch.width} x ${swatch.height})`);
    // A tap elsewhere closes the picker; Done leaves edit mode.
    await s.page.mouse.click(screen.x + screen.width / 2, screen.y + screen.height / 3);
    await s.tapButton('Done');
    await s.button('Edit').waitFor();
  });

  test('the add menu\'s plus is in the app\'s tint; on the tablet its popover points at + away from the edges', async () => {
    const plus = tablet ? await boxOf(s, s.button(addButton)) : null;
    await s.tapButton(addButton);
    await s.button('Create Deck').waitFor();
    await s.settle();
    await s.save('03-add-menu');
    const create = await boxOf(s, s.button('Create Deck'));
    const inked = ink(await pixels(s, create));
    assert.equal(inked.filter(({ c }) => isDarkGrey(c)).length, 0, 'nothing of the row is black');
    assert.ok(inked.filter(({ c }) => isRed(c)).length > inked.length / 2, 'the plus and the title are red');
    if (tablet) {
      const screen = await s.page.locator('#screen').boundingBox();
      const right = create.x + create.width;
      assert.ok(screen.width - right >= 8, `the popover keeps off the screen's edge (${screen.width - right} points)`);
      assert.ok(create.y - (plus.y + plus.height) >= 10, 'the popover leaves room for its arrow');
      // Just above the popover, towards +, its arrow: the popover's light colour, not the dimmed screen.
      const x = Math.min(Math.max(plus.x + plus.width / 2, create.x + 26), right - 26);
      const arrow = (await pixels(s, { x: x - 1, y: create.y - 4, width: 2, height: 2 })).at(0, 0);
      assert.ok(brightness(arrow) > 225, `the arrow shows above the popover (${arrow})`);
      // Popover and arrow read as one shape: across the arrow, its pixels are
      // those of the menu's background just below it, inside the popover.
      const across = await pixels(s, { x: x - 6, y: create.y - 6, width: 12, height: 10 });
      const inside = Math.round(8 * across.scale);
      for (let i = 0; i < across.width; ++i) {
        const menu = across.at(i, inside), above = across.at(i, Math.round(3 * across.scale));
        assert.ok(menu.every((v, k) => Math.abs(v - above[k]) <= 3),
          `the arrow (${above}) is the menu's background (${menu}) ${i / across.scale - 6} points from its middle`);
      }
      const beside = (await pixels(s, { x: create.x + 4, y: create.y - 4, width: 2, height: 2 })).at(0, 0);
      assert.ok(brightness(beside) < 225, `beside the arrow the screen is dimmed (${beside})`);
      await s.page.mouse.click(screen.x + screen.width / 2, screen.y + screen.height * 0.7);
    } else {
      await s.tapButton('Cancel');
    }
    await s.gone(s.button('Create Deck'));
  });

  test('the New Deck dialog shows its cover as the library draws it: the style\'s gradient, not one colour', async () => {
    await s.tapButton(addButton);
    await s.tapButton('Create Deck');
    await s.text('New Deck').waitFor();
    await s.settle();
    await s.save('04-new-deck');
    // The preview: the box of the coloured pixels in the Cover row.
    const row = await pixels(s, await boxOf(s, s.row(/^Cover/)));
    let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (const [x, y, c] of row.all()) {
      if (Math.max(...c) - Math.min(...c) < 60) continue;
      minX = Math.min(minX, x); maxX = Math.max(maxX, x);
      minY = Math.min(minY, y); maxY = Math.max(maxY, y);
    }
    assert.ok(maxX - minX > 40 * row.scale && maxY - minY > 30 * row.scale, 'the cover shows in its row');
    // Down its left side, clear of the icon: the default style's blue,
    // lighter step by step from the top to the bottom.
    const column = [];
    for (let y = minY + Math.round(2 * row.scale); y <= maxY - Math.round(2 * row.scale); ++y)
      column.push(row.at(minX + Math.round(3 * row.scale), y));
    const top = column[0], bottom = column.at(-1);
    assert.ok(isBlue(top), `the cover's top is the style's blue (${top})`);
    assert.ok(brightness(bottom) - brightness(top) > 30, `the cover is not flat: ${top} at the top, ${bottom} at the bottom`);
    let steps = 0;
    for (let i = 1; i < column.length; ++i) {
      assert.ok(brightness(column[i]) >= brightness(column[i - 1]) - 2, `the cover darkens downwards at ${column[i]}`);
      if (column[i].join() !== column[i - 1].join()) ++steps;
    }
    assert.ok(steps > column.length / 3, `the cover's colour changes all the way down (${steps} steps in ${column.length} pixels)`);
    await s.tapButton('Cancel');
    await s.gone(s.text('New Deck'));
  });

  test('a sheet rounds all its corners', async (t) => {
    if (!tablet) {
      t.skip('on the phone a sheet covers the screen');
      return;
    }
    await s.tapButton(addButton);
    await s.tapButton('Create Deck');
    const done = s.button('Cancel');
    await s.text('New Deck').waitFor();
    await s.settle();
    await s.save('05-sheet');
    // The sheet: its light bar across the dimmed screen at Cancel, and its
    // light content down from there.
    const doneBox = await boxOf(s, done);
    const screen = await s.page.locator('#screen').boundingBox();
    const row = await pixels(s, { x: 0, y: doneBox.y + doneBox.height / 2, width: screen.width, height: 1 });
    let rightEdge = 0;
    for (let x = 0; x < row.width; ++x) if (brightness(row.at(x, 0)) > 225) rightEdge = x;
    const sheetRight = (rightEdge + 1) / row.scale;
    const column = await pixels(s, { x: sheetRight - 20, y: 0, width: 1, height: screen.height });
    let topEdge = -1, bottomEdge = -1;
    for (let y = 0; y < column.height; ++y) {
      if (brightness(column.at(0, y)) > 225) {
        if (topEdge < 0) topEdge = y;
        bottomEdge = y;
      }
    }
    const sheetTop = topEdge / column.scale, sheetBottom = (bottomEdge + 1) / column.scale;
    // Each corner's very tip shows the dimmed screen, not the sheet.
    for (const [name, x, y] of [['top right', sheetRight - 1.5, sheetTop + 1], ['bottom right', sheetRight - 1.5, sheetBottom - 1.5]]) {
      const tip = (await pixels(s, { x, y, width: 1, height: 1 })).at(0, 0);
      assert.ok(brightness(tip) < 225, `the ${name} corner is round (its tip shows ${tip})`);
    }
    await s.tapButton('Cancel');
    await s.gone(s.text('New Deck'));
  });
});

// --- The card page under sheets and menus ---

describe(`the card page under an action sheet and a menu (${device})`, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`chrome-${device}-dimming`);
  });
  after(() => s?.close());

  // The card page's frame on the page.
  const frame = () => s.page.locator('#frames iframe[data-visible="true"]').last();

  // How much the picture around the page darkened since `before` (a
  // picture of the same spot): the ratio of its brightness now.
  async function dimmedSince(spot, before) {
    const now = (await pixels(s, spot)).at(0, 0);
    return brightness(now) / brightness(before);
  }

  test('the page stays in view, dimmed as much as the screen around it', async () => {
    await s.tap(s.row(/What is a deck\?/));
    await s.editField('bottom-editor');
    await s.button(photoButton).waitFor();
    await s.settle();
    // A spot of the bar's plain background, beside the page.
    const spot = { x: 2, y: 2, width: 1, height: 1 };
    const undimmed = (await pixels(s, spot)).at(0, 0);
    const shown = await frame().boundingBox();

    async function checkDimmed(step, ...opened) {
      for (const locator of opened) await locator.waitFor();
      await s.settle();
      await s.save(step);
      const page = frame();
      assert.equal(await page.count(), 1, 'the card page stays in view');
      const box = await page.boundingBox();
      assert.ok(box.height > shown.height / 3, `most of the page shows (${box.height} of ${shown.height})`);
      const filter = await page.evaluate((node) => node.parentElement.style.filter);
      const match = filter.match(/brightness\(([\d.]+)\)/);
      assert.ok(match, `the page is dimmed (${filter})`);
      const ratio = await dimmedSince(spot, undimmed);
      assert.ok(Math.abs(Number(match[1]) - ratio) < 0.04,
        `the page is dimmed as much as the screen (${match[1]} against ${ratio.toFixed(3)})`);
    }

    await s.tapButton(photoButton);
    await checkDimmed('01-action-sheet', s.button('Insert from…'));
    await s.tapButton('Insert from…');
    await checkDimmed('02-menu', s.button('Browse'));
    // A tap on the dimmed page closes the menu and brings the page back undimmed.
    const box = await frame().boundingBox();
    await s.page.mouse.click(box.x + box.width / 2, box.y + box.height / 3);
    await s.gone(s.button('Browse'));
    await s.settle();
    assert.equal(await frame().evaluate((node) => node.parentElement.style.filter), '');
  });
});

// --- The multiple-choice hint ---

describe(`the multiple-choice start page's hint (${device})`, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`chrome-${device}-hint`);
  });
  after(() => s?.close());

  test('the hand is drawn as a hand: an outline in the tint with a lighter inside', async () => {
    await s.tapButton('Multiple Choice');
    const screen = await s.page.locator('#screen').boundingBox();
    // The hint lies below the options, in the page's middle band.
    const whole = { x: 0, y: screen.height * 0.25, width: screen.width, height: screen.height * 0.5 };
    // The hand shows after four seconds and a fade-in; it is the densest
    // patch of the tint on the page (the guide arc is a thin line). Inside
    // its patch: the outline in the tint and, inside, the tint lightened.
    let found = null, seen = null;
    // (The hand moves for ever: the screen never settles; the picture is
    // looked at in the page, as it is large, each time a frame is drawn.)
    await s.untilShown(async () => {
      seen = await s.page.locator('#picture').evaluate((canvas, { rect, tint }) => {
        const k = canvas.width / canvas.getBoundingClientRect().width, cell = Math.round(12 * k);
        const x0 = Math.round(rect.x * k), y0 = Math.round(rect.y * k);
        const width = Math.round(rect.width * k), height = Math.round(rect.height * k);
        const { data } = canvas.getContext('2d').getImageData(x0, y0, width, height);
        // Where the picture is clear, the screen's white background shows.
        const at = (x, y) => {
          const i = (y * width + x) * 4, a = data[i + 3] / 255;
          return [0, 1, 2].map((c) => Math.round(data[i + c] * a + 255 * (1 - a)));
        };
        const strong = (c) => c.every((v, i) => Math.abs(v - tint[i]) < 40);
        const counts = new Map();
        for (let y = 0; y < height; ++y)
          for (let x = 0; x < width; ++x) {
            if (!strong(at(x, y))) continue;
            const key = `${Math.floor(x / cell)},${Math.floor(y / cell)}`;
            counts.set(key, (counts.get(key) ?? 0) + 1);
          }
        const best = [...counts.entries()].sort((a, b) => b[1] - a[1])[0];
        if (!best || best[1] < 20 * k * k) return null;
        const [cx, cy] = best[0].split(',').map(Number);
        let outline = 0, inside = 0;
        for (let y = Math.max(0, (cy - 1) * cell); y < Math.min(height, (cy + 2) * cell); ++y)
          for (let x = Math.max(0, (cx - 1) * cell); x < Math.min(width, (cx + 2) * cell); ++x) {
            const c = at(x, y);
            if (strong(c)) ++outline;
            // The tint at about a third over white.
            else if (c[0] > 235 && c[1] > 175 && c[1] < 235 && Math.abs(c[1] - c[2]) < 20) ++inside;
          }
        return { outline, inside, k };
      }, { rect: whole, tint });
      // Once it has faded in: its inside is as large as its outline.
      if (seen && seen.outline > 40 * seen.k * seen.k && seen.inside > seen.outline / 2) found = seen;
      return found;
    }, 'the hand faded in', 15000).catch(() => {});
    await s.save('01-hint');
    assert.ok(found, `the hand has an outline and a lighter inside, not solid blocks (last seen: ${JSON.stringify(seen)})`);
  });
});
