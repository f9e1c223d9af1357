// What the card list, the study screen and the version browser show, read
// from the window as a person sees it, on the phone or, with
// MEMORANT_E2E_DEVICE=tablet, on the tablet: the study screen's "Options"
// button and its sheet (a bar with nothing of the screen beneath it, a wheel
// of whole rows), the batch summary across the whole page, a rated row's
// coloured strip and its history drawer, cut texts ending in a whole "…", a
// topic's count clear of its chevron, card numbers after a delete and an
// add, and "Save Copy" whole in the version browser's bar. Colours and marks
// are read from the window's picture; the saved decks with deck_inspect.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { output, startInLibrary, startInTutorial } from './display-session.mjs';

const tablet = process.env.MEMORANT_E2E_DEVICE === 'tablet';
const device = tablet ? 'tablet' : 'phone';

// The picture's pixels under a box of the page (CSS pixels): its size in
// picture pixels, the picture's scale and the pixels' RGBA bytes.
async function pictureIn(s, box) {
  return s.page.evaluate(({ x, y, width, height }) => {
    const canvas = document.getElementById('picture');
    const shown = canvas.getBoundingClientRect();
    const scale = canvas.width / shown.width;
    const left = Math.round((x - shown.x) * scale);
    const top = Math.round((y - shown.y) * scale);
    const w = Math.max(1, Math.round(width * scale));
    const h = Math.max(1, Math.round(height * scale));
    return { scale, width: w, height: h, data: Array.from(canvas.getContext('2d').getImageData(left, top, w, h).data) };
  }, box);
}

function pixelAt(picture, x, y) {
  const i = (y * picture.width + x) * 4;
  return picture.data.slice(i, i + 3);
}

const luminance = ([r, g, b]) => 0.3 * r + 0.59 * g + 0.11 * b;
const near = (a, b, tolerance) => a.every((value, i) => Math.abs(value - b[i]) <= tolerance);

// The runs of columns of a picture that hold ink (pixels at least `contrast`
// darker than white), from left to right, each with its vertical extent.
function inkBlobs(picture, contrast) {
  const blobs = [];
  let blob = null;
  for (let x = 0; x < picture.width; x++) {
    let top = -1, bottom = -1;
    for (let y = 0; y < picture.height; y++) {
      if (255 - luminance(pixelAt(picture, x, y)) < contrast) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    if (top < 0) {
      blob = null;
      continue;
    }
    if (!blob) blobs.push((blob = { left: x, right: x, top, bottom }));
    blob.right = x;
    blob.top = Math.min(blob.top, top);
    blob.bottom = Math.max(blob.bottom, bottom);
  }
  return blobs;
}

async function screenBox(s) {
  return s.page.locator('#screen').boundingBox();
}

describe(`studying and the card list's rows (${device})`, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`screen-states-${device}`);
    // A phone opens the deck on the editor of the card it was on.
    await s.settle();
    if (await s.button('Back').count()) {
      await s.tapButton('Back');
      await s.row(/What is a deck\?/).waitFor();
    }
  });
  after(() => s?.close());

  test('the study screen\'s options: an "Options" button, a sheet whose bar shows nothing beneath it, whole wheel rows', async () => {
    await s.tapButton('Memorize');
    await s.button('Easy').waitFor();
    assert.equal(await s.button('Organize').count(), 0, 'no folder stands for the options');
    await s.tapButton('Options');
    await s.row('Cards per Session').waitFor();
    await s.settle();
    await s.save('01-options');
    // The sheet's bar, from the sheet's left edge to its Done: one even colour,
    // no blurred Done or title of the study screen under it.
    const done = await s.button('Done').last().boundingBox();
    const sheet = await s.row('Question First').last().boundingBox();
    const bar = await pictureIn(s, { x: sheet.x + 4, y: done.y + done.height / 2 - 5, width: done.x - 8 - sheet.x - 4, height: 10 });
    const first = pixelAt(bar, 0, 0);
    let widest = 0;
    for (let y = 0; y < bar.height; y++)
      for (let x = 0; x < bar.width; x++)
        widest = Math.max(widest, ...pixelAt(bar, x, y).map((value, i) => Math.abs(value - first[i])));
    assert.ok(widest <= 10, `the sheet's bar is one colour (it varies by ${widest})`);

    // The cards-per-session wheel lies whole in the window, and turning it
    // reaches "Unlimited".
    await s.tap(s.row('Cards per Session'));
    const wheel = s.find('spinbutton', 'Cards per Session');
    await wheel.waitFor();
    await s.settle();
    await s.save('02-cards-per-session');
    const window = await screenBox(s);
    const box = await wheel.boundingBox();
    assert.ok(box.y >= window.y && box.y + box.height <= window.y + window.height + 0.5,
      `the wheel lies whole in the window: ${JSON.stringify(box)} in ${JSON.stringify(window)}`);
    // From 20 cards, "Unlimited" is the third row below the middle one.
    assert.match(await wheel.getAttribute('aria-valuetext'), /^20\b/);
    const unlimited = await wheel.evaluate((node) => {
      const rect = node.getBoundingClientRect();
      const element = node.element ?? {};
      const step = ((element.step ?? 32) * rect.height) / (element.height || rect.height);
      return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 + 3 * step };
    });
    assert.ok(unlimited.y <= window.y + window.height, 'the row of "Unlimited" is in the window');
    await s.page.mouse.click(unlimited.x, unlimited.y);
    await s.find('textbox', 'Cards per Session').filter({ hasText: '∞' }).waitFor();
    await s.tapButton('Done');
    await s.gone(s.row('Cards per Session'));
  });

  test('the batch summary fills the page: texts and Start Over across it, its toolbar along the bottom', async () => {
    // Easy, hard, then easy to the end: one card comes back once.
    await s.rate('Easy');
    await s.rate('Hard');
    for (let ratings = 2; ; ratings++) {
      assert.ok(ratings < 20, 'the batch ends in a summary');
      await s.page.locator('button[aria-label="Easy"]:not([aria-disabled="true"]), button[aria-label="Start Over"]').last().waitFor();
      if (await s.button('Start Over').count()) break;
      await s.rate('Easy');
    }
    await s.settle();
    await s.save('03-summary');
    const window = await screenBox(s);
    const middle = window.x + window.width / 2;
    for (const locator of [s.button('Start Over'), s.text(/^You memorized/)]) {
      const box = await locator.last().boundingBox();
      assert.ok(Math.abs(box.x + box.width / 2 - middle) <= 2, `centred on the page: ${JSON.stringify(box)} in ${JSON.stringify(window)}`);
    }
    // The toolbar spans the bottom of the window, left to right.
    const bottom = await pictureIn(s, { x: window.x, y: window.y + window.height - 30, width: window.width, height: 10 });
    for (const x of [4, Math.round(bottom.width / 2), Math.round(bottom.width * 0.8)])
      assert.ok(luminance(pixelAt(bottom, x, 5)) > 225, `the toolbar lies under x ${x / bottom.scale}: ${pixelAt(bottom, x, 5)}`);
    await s.tapButton('Done');
    await s.gone(s.button('Start Over'));
    await s.row(/What is a deck\?/).waitFor();
  });

  test('a rated row\'s strip shows its rating, and dragging the row left uncovers its rating history', async () => {
    await s.settle();
    await s.save('04-rated-rows');
    const row = await s.row(/What is a deck\?/).last().boundingBox();
    const strip = await pictureIn(s, { x: row.x + row.width - 3, y: row.y + row.height / 2 - 2, width: 2, height: 4 });
    const [r, g, b] = pixelAt(strip, 1, 1);
    // Rated easy: a colour between yellow and green, not the drawer's grey.
    assert.ok(g > b + 80 && g > 120, `the strip shows the rating's colour, not (${r}, ${g}, ${b})`);

    // Where the history's marks end, right of the row's number: every frame
    // drawn while the row is dragged and comes back is looked at.
    await s.page.evaluate((area) => {
      window.memorantDrawerSeen = false;
      document.addEventListener('display-frame', () => {
        const canvas = document.getElementById('picture');
        const shown = canvas.getBoundingClientRect();
        const scale = canvas.width / shown.width;
        const { data } = canvas.getContext('2d').getImageData(Math.round((area.x - shown.x) * scale),
          Math.round((area.y - shown.y) * scale), Math.round(area.width * scale), Math.round(area.height * scale));
        let ink = false, drawer = false;
        for (let i = 0; i < data.length; i += 4) {
          const [pr, pg, pb] = [data[i], data[i + 1], data[i + 2]];
          if (0.3 * pr + 0.59 * pg + 0.11 * pb < 128) ink = true;
          if (Math.abs(pr - 242) <= 3 && Math.abs(pg - 242) <= 3 && Math.abs(pb - 247) <= 3) drawer = true;
        }
        if (ink && drawer) window.memorantDrawerSeen = true;
      });
    }, { x: row.x + row.width - 19, y: row.y + 6, width: 10, height: row.height - 12 });
    // The finger holds the row aside until a frame shows the drawer (let go,
    // the drawer slides shut within a third of a second, which a machine
    // under load may show in no frame at all).
    const { mouse } = s.page;
    const y = row.y + row.height / 2;
    await s.settle();
    await mouse.move(row.x + row.width * 0.8, y);
    await mouse.down();
    for (let moved = 10; moved <= 200; moved += 10) await mouse.move(row.x + row.width * 0.8 - moved, y);
    const seen = await s.page.waitForFunction(() => window.memorantDrawerSeen, null, { timeout: 15000 }).then(() => true, () => false);
    await mouse.up();
    // (The row is at rest once the program has had the finger's lift.)
    await s.liftsAnswered();
    await s.settle();
    assert.ok(seen, 'the drawer showed the history\'s marks');
  });

  test('cut texts end in a whole "…" inside their label; a topic\'s count stands clear of its chevron', async () => {
    // The row reads its labels as its name; its two lines of text are found
    // in its picture: the question's, then the answer's, once the row the
    // walk before dragged is back at rest.
    await s.settle();
    const rowElement = s.row(/Welcome to Memorant! What is a deck\?/).last();
    const row = await rowElement.boundingBox();
    // (A row left in part under a bar is read by the part that shows: its
    // texts are looked for over the whole row.)
    const hidden = await rowElement.evaluate((node) => ({ top: node.element?.hiddenTop ?? 0, bottom: node.element?.hiddenBottom ?? 0 }));
    row.y -= hidden.top;
    row.height += hidden.top + hidden.bottom;
    const whole = await pictureIn(s, { x: row.x + row.width / 4, y: row.y, width: row.width / 2, height: row.height });
    // (At one pixel a point a row of pixels across a line of text can hold no
    // dark pixel: a line goes on over a gap of up to two points.)
    const lines = [];
    for (let y = 0, line = null, blank = 0; y < whole.height; y++) {
      let ink = false;
      for (let x = 0; x < whole.width && !ink; x++) ink = 255 - luminance(pixelAt(whole, x, y)) >= 90;
      if (!ink) {
        if (line && ++blank > 2 * whole.scale) line = null;
        continue;
      }
      blank = 0;
      if (!line) lines.push((line = { top: y, bottom: y }));
      else line.bottom = y;
    }
    assert.ok(lines.length >= 2, `the row shows two lines of text: ${JSON.stringify(lines)}`);
    // Each line up to the rating strip along the row's right edge.
    const lineBox = (line) => ({ x: row.x, y: row.y + (line.top - 1) / whole.scale, width: row.width - 8,
      height: (line.bottom - line.top + 3) / whole.scale });
    for (const [name, box] of [['question', lineBox(lines[0])], ['answer', lineBox(lines[1])]]) {
      const picture = await pictureIn(s, box);
      // The rightmost marks are three small dots, the last clear of the label's edge.
      // (The card's number stands at the right of the question's line.)
      const small = (blob) => blob.right - blob.left <= 4 * picture.scale && blob.bottom - blob.top <= 4 * picture.scale;
      const blobs = inkBlobs(picture, 90).reverse();
      while (blobs.length && !small(blobs[0]) && blobs[0].left > picture.width * 0.85) blobs.shift();
      const dots = [];
      for (const blob of blobs) {
        if (!small(blob)) break;
        dots.push(blob);
      }
      if (dots.length !== 3) await s.page.locator('#screen').screenshot({ path: path.join(output, `screen-states-${device}-cut-${name}.png`) });
      assert.equal(dots.length, 3, `the ${name} ends in three dots: ${JSON.stringify(blobs.slice(0, 4))} ` +
        `(lines ${JSON.stringify(lines)} of the row ${JSON.stringify(row)})`);
      assert.ok(dots[0].right < picture.width - 1, `the ${name}'s last dot ends inside the row`);
    }

    // The count "3" and the chevron of "Making your own decks".
    const topic = await s.row(/^Making your own decks/).last().boundingBox();
    const band = await pictureIn(s, { x: topic.x + topic.width / 2, y: topic.y + 14, width: topic.width / 2, height: topic.height - 28 });
    const marks = inkBlobs(band, 40).reverse();
    assert.ok(marks.length >= 2, 'a chevron and a count');
    const gap = (marks[0].left - marks[1].right - 1) / band.scale;
    assert.ok(gap >= 6, `the count stands ${gap} pt from its chevron`);
  });

  // (A card rated in the batch above is read with its rating's mark first.)
  test('card numbers follow a delete and an add, and the file keeps what is seen', async () => {
    await s.tapButton('Edit');
    await s.button('Done').waitFor();
    const second = await s.row(/^(?:[^,]{1,12}, )?How do I see the answer\?/).last().boundingBox();
    await s.settle();
    await s.page.mouse.click(second.x + 22, second.y + second.height / 2);
    await s.text('1 selected').waitFor();
    await s.tapButton('Delete');
    await s.tapButton('Delete Selected Cards');
    await s.gone(s.row(/^(?:[^,]{1,12}, )?How do I see the answer\?/));
    await s.tapButton('Done');
    await s.settle();
    // The third card is the second now.
    await s.row(/^(?:[^,]{1,12}, )?How do I rate myself\?.*, 2$/).waitFor();
    // The tablet adds cards from the editor beside the list, after its card.
    if (tablet) await s.tap(s.row(/^(?:[^,]{1,12}, )?How do I rate myself\?/));
    await s.tapButton('Add Card');
    const added = s.row(/^Question, Answer, \d+$/);
    await added.last().waitFor();
    await s.settle();
    await s.save('05-numbers');
    // The top-level cards count on in the order they stand: the new card
    // takes its place in the count, none is numbered 0.
    const numbers = await s.page.locator('#elements [role="row"]').evaluateAll((rows) =>
      // A card row reads "question, answer, number"; a topic row "title, count".
      rows.map((row) => row.getAttribute('aria-label')).filter((name) => name.split(', ').length >= 3)
        .map((name) => Number(name.match(/, (\d+)$/)?.[1])).filter((n) => !Number.isNaN(n)));
    assert.ok(numbers.length >= 3 && numbers.every((n, i) => n > 0 && (i === 0 || n > numbers[i - 1])),
      `the rows' numbers count on: ${numbers}`);
    await s.quit();
    const cards = s.decks()['Tutorial.flashcards'].cards;
    assert.equal(cards.length, 8, JSON.stringify(cards.map((card) => card.top)));
    assert.ok(!cards.some((card) => /How do I see the answer\?/.test(card.top)), 'the deleted card is gone');
  });
});

describe(`the version browser's bar (${device})`, () => {
  let s;
  before(async () => {
    s = await startInLibrary(`screen-states-versions-${device}`);
  });
  after(() => s?.close());

  test('"Restore" and "Save Copy" show whole in the bar, and Save Copy saves a copy', async () => {
    await s.drag(s.row(/^Tutorial/), -200);
    await s.tapButton('Versions');
    await s.button('Restore').waitFor();
    // (The versions are listed once they are read; until then a spinner shows.)
    const version = s.row(/\(current version\)/).first();
    await version.waitFor();
    // The layout check of a settled screen fails on cut titles.
    await s.settle();
    await s.save('06-versions');
    const window = await screenBox(s);
    const inside = async (name) => {
      const box = await s.button(name).last().boundingBox();
      assert.ok(box.x >= window.x && box.x + box.width <= window.x + window.width, `${name} lies in the bar: ${JSON.stringify(box)}`);
    };
    await inside('Restore');
    await s.tapButton('Restore');
    await s.button('Cancel').waitFor();
    const row = await version.boundingBox();
    await s.settle();
    // Restore mode marks the picked version.
    await s.page.mouse.click(row.x + 22, row.y + row.height / 2);
    await s.button('Save Copy').waitFor();
    await s.settle();
    await s.save('07-save-copy');
    await inside('Save Copy');
    await s.tapButton('Save Copy');
    await s.text('A copy has been saved.').waitFor();
    await s.tapButton('OK');
    await s.gone(s.text('A copy has been saved.'));
    await s.quit();
    const decks = Object.keys(s.decks());
    assert.equal(decks.length, 2, JSON.stringify(decks));
  });
});
