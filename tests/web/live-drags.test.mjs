// Drags that draw as the finger moves, on the phone or the tablet
// (MEMORANT_E2E_DEVICE): while a finger holds a drag, the page receives
// frames and what is dragged has followed it before the finger lifts: the
// card list, a card row's rating drawer, the study pager's card page, a
// library row's actions. Runs the real program on a home holding a deck of
// 60 cards; deck_inspect reads the file after it quits.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { homeWithNumberedDeck, startInLibrary } from './display-session.mjs';

const device = process.env.MEMORANT_E2E_DEVICE === 'tablet' ? 'tablet' : 'phone';
const cards = 60;

// Where an element of the accessible layer stands (page pixels), read in
// the page as the newest frame placed it; null when it is not on screen.
function placeOf(s, role, name) {
  return s.page.evaluate(({ role, name }) => {
    const node = [...document.querySelectorAll('#elements [data-index]')].find((element) => {
      const shown = element.getAttribute('aria-label') ?? element.textContent;
      const kind = element.getAttribute('role') ?? (element.tagName === 'SPAN' ? 'text' : element.tagName.toLowerCase());
      return kind === role && shown === name;
    });
    return node ? { x: parseFloat(node.style.left), y: parseFloat(node.style.top) } : null;
  }, { role, name });
}

// The columns of a row's picture that hold ink (text: pixels far darker
// than the row's white or the drawer's grey), over the row's width less its
// rating strip along the right edge, one a picture pixel; with the scale.
async function rowInk(s, box) {
  return s.page.evaluate(({ x, y, width, height }) => {
    const canvas = document.getElementById('picture');
    const shown = canvas.getBoundingClientRect();
    const scale = canvas.width / shown.width;
    const left = Math.round((x - shown.x) * scale), top = Math.round((y + 2 - shown.y) * scale);
    const w = Math.round((width - 8) * scale), h = Math.round((height - 4) * scale);
    const { data } = canvas.getContext('2d').getImageData(left, top, w, h);
    const ink = [];
    for (let column = 0; column < w; column++) {
      let dark = false;
      for (let row = 0; row < h && !dark; row++) {
        const i = (row * w + column) * 4;
        dark = 0.3 * data[i] + 0.59 * data[i + 1] + 0.11 * data[i + 2] < 140;
      }
      ink.push(dark);
    }
    return { scale, ink };
  }, box);
}

// How far (points) the row's drawn content has moved to the left between two
// readings of its ink: the shift that lays the ink of the first over the
// second's best, compared where the first's content still shows; null when
// none fits (no shift at which most ink columns agree).
function contentShift(before, now) {
  const { scale } = before;
  const width = before.ink.length;
  let best = null;
  for (let shift = 0; shift < width; shift++) {
    let both = 0, either = 0;
    for (let x = 0; x + shift < width; x++) {
      const was = before.ink[x + shift], is = now.ink[x];
      if (was && is) both++;
      if (was || is) either++;
    }
    // The ink left of the drawer: the content must still show there.
    if (either === 0 || both < 2 * scale) continue;
    const score = both / either;
    if (!best || score > best.score) best = { shift, score };
  }
  return best && best.score >= 0.8 ? best.shift / scale : null;
}

// A finger put down at a point (page pixels), moved by (dx, dy) in ten
// steps, each once the page has drawn a frame since the step before (or a
// while has passed), and held there until `followed` (a function of the
// session) holds; resolves to the number of frames the page drew from the
// first move until then. The finger still holds: `lift` lets it go.
async function hold(s, at, dx, dy, followed) {
  await s.settle();
  await s.page.evaluate(() => {
    if (window.liveDragFrames !== undefined) return;
    window.liveDragFrames = 0;
    document.addEventListener('display-frame', () => window.liveDragFrames++);
  });
  const { mouse } = s.page;
  await mouse.move(at.x, at.y);
  await s.page.evaluate(() => {
    window.liveDragFrames = 0;
  });
  // The first move follows the touch at once: a finger that stays still
  // for half a second presses long instead.
  await mouse.down();
  for (let step = 1; step <= 10; step++) {
    const drawn = step === 1 ? 0 : await s.page.evaluate(() => window.liveDragFrames);
    await mouse.move(at.x + (dx * step) / 10, at.y + (dy * step) / 10);
    await s.page.waitForFunction((n) => window.liveDragFrames > n, drawn, { timeout: 2000 }).catch(() => {});
  }
  // The frames of the last moves may still be on their way.
  await s.untilShown(followed, 'what the finger holds following it');
  return s.page.evaluate(() => window.liveDragFrames);
}

// Lets the finger go and waits for the screen to answer (a frame drawn
// after the release, unless none comes for a while: a list let go at rest
// does not move) and to settle.
async function lift(s) {
  const drawn = await s.page.evaluate(() => window.liveDragFrames);
  await s.page.mouse.up();
  await s.page.waitForFunction((n) => window.liveDragFrames > n, drawn, { timeout: 3000 }).catch(() => {});
  await s.settle();
}

const near = (value, expected, tolerance = 30) => value !== null && Math.abs(value - expected) <= tolerance;

describe(`held drags on the ${device}`, () => {
  let s;
  before(async () => {
    s = await startInLibrary(`live-drags-${device}`, { home: homeWithNumberedDeck('Long', cards), row: /^Long,/ });
  });
  after(() => s?.close());

  test("a library row dragged to the left shows its actions as it goes, and they stay past the reveal distance", async () => {
    const box = await s.row(/^Long,/).last().boundingBox();
    const frames = await hold(s, { x: box.x + box.width * 0.8, y: box.y + box.height / 2 }, -150, 0,
      async () => (await s.button('Delete').count()) > 0 && (await s.button('Versions').count()) > 0);
    assert.ok(frames >= 3, `frames drawn while the finger moved: ${frames}`);
    await s.save('01-library-row-held');
    await lift(s);
    await s.button('Delete').waitFor();
    await s.save('02-library-row-released');
    // A tap on the row only closes them.
    await s.tap(s.row(/^Long,/));
    await s.gone(s.button('Delete'));
  });

  test('the card list follows a held drag, then rests where it was let go', async () => {
    await s.tap(s.row(/^Long,/));
    // On a phone the deck may open on the editor of its card: Back leads to the list.
    await s.page.locator('button[aria-label="Back"], button[aria-label="Close Deck"]').last().waitFor();
    await s.settle();
    if (await s.button('Back').count()) await s.tapButton('Back');
    await s.row(/^Question 8,/).waitFor();
    await s.settle();
    const start = await placeOf(s, 'row', 'Question 8, Answer 8, 8');
    assert.ok(start, 'row 8 is on screen');
    const box = await s.row(/^Question 8,/).last().boundingBox();
    const frames = await hold(s, { x: box.x + box.width / 2, y: box.y + box.height / 2 }, 0, -200,
      async () => near((await placeOf(s, 'row', 'Question 8, Answer 8, 8'))?.y ?? null, start.y - 200));
    assert.ok(frames >= 3, `frames drawn while the finger moved: ${frames}`);
    await s.save('03-card-list-held');
    await lift(s);
    // Let go at rest: no fling, the rows stay where the finger left them.
    assert.ok(near((await placeOf(s, 'row', 'Question 8, Answer 8, 8'))?.y ?? null, start.y - 200));
  });

  test("a card row dragged to the left uncovers its rating drawer while held; let go, it slides back", async () => {
    // The row reads its texts and number as its name: its drawn content is
    // followed in the picture, where the row's ink is before the drag.
    const box = await s.row(/^Question 9,/).last().boundingBox();
    const before = await rowInk(s, box);
    assert.ok(before.ink.some((column) => column), "row 9's texts show");
    const shift = async () => contentShift(before, await rowInk(s, box));
    const frames = await hold(s, { x: box.x + box.width * 0.8, y: box.y + box.height / 2 }, -120, 0,
      async () => near(await shift(), 120));
    assert.ok(frames >= 3, `frames drawn while the finger moved: ${frames}`);
    await s.save('04-card-row-drawer-held');
    await lift(s);
    assert.ok(near(await shift(), 0, 2), 'the row slid back');
  });

  test("the study pager's card page follows a held drag, its text along; let go short of half a side, it goes back", async () => {
    await s.tapButton('Memorize');
    await s.button('Easy').waitFor();
    await s.page.locator('#frames iframe[data-visible="true"]').last().waitFor();
    await s.settle();
    // The question's page: the leftmost frame shown (the answer's comes in
    // on its right as the finger drags), with the part of it that shows
    // (its box, which clips it) and where its text stands on the screen.
    const question = async () => {
      const frames = await s.page.locator('#frames iframe[data-visible="true"]').elementHandles();
      let leftmost = null;
      for (const frame of frames) {
        const place = await frame.evaluate((iframe) => {
          const rect = iframe.getBoundingClientRect(), shown = iframe.parentElement.getBoundingClientRect();
          return { x: rect.left, y: rect.top, width: rect.width, height: rect.height,
            shown: { x: shown.left, width: shown.width } };
        });
        if (!leftmost || place.x < leftmost.place.x) leftmost = { frame, place };
      }
      if (!leftmost) return null;
      // The card's text, in the frame's own coordinates (null while its
      // document is not there).
      const text = await (await leftmost.frame.contentFrame())?.evaluate(() => {
        const side = document.getElementById('card-side');
        if (!side || !side.textContent.trim()) return null;
        const range = document.createRange();
        range.selectNodeContents(side);
        const rect = range.getBoundingClientRect();
        return { x: rect.left, width: rect.width, content: side.textContent.trim() };
      }).catch(() => null);
      return { ...leftmost.place, text: text ? { ...text, x: leftmost.place.x + text.x } : null };
    };
    const start = await question();
    assert.ok(start?.text, `the question's page shows its text: ${JSON.stringify(start)}`);
    assert.equal(start.text.content, 'Question 1');
    // Dragged 150 to the left, the question's page moves 150 to the left at
    // its whole size, 150 less of it showing, and its text along with it.
    const frames = await hold(s, { x: start.x + start.width * 0.8, y: start.y + start.height / 2 }, -150, 0,
      async () => near((await question())?.shown.width ?? null, start.shown.width - 150));
    assert.ok(frames >= 3, `frames drawn while the finger moved: ${frames}`);
    const held = await question();
    await s.save('05-study-pager-held');
    const moved = [start, held].map((q) => JSON.stringify({ ...q, text: q.text && { x: q.text.x, width: q.text.width } }));
    assert.ok(near(held.x, start.x - 150) && near(held.width, start.width, 2), `the page keeps its size as it moves: ${moved}`);
    assert.ok(near(held.shown.x, start.shown.x, 2), `the pager clips the page at its edge: ${moved}`);
    assert.ok(held.text && near(held.text.x, start.text.x - 150) && near(held.text.width, start.text.width, 2),
      `the text slides by as much as the finger: ${moved}`);
    assert.ok(Math.abs((held.text.x - start.text.x) - (held.x - start.x)) <= 1, `the text stays where it was on its page: ${moved}`);
    await lift(s);
    const rest = await question();
    assert.ok(near(rest?.x ?? null, start.x, 2) && near(rest.shown.width, start.shown.width, 2) && near(rest.text?.x ?? null, start.text.x, 2),
      `the question shows whole again: ${JSON.stringify([start, rest])}`);
    await s.save('06-study-pager-released');
    // The screen goes on taking ratings.
    await s.rate('Easy');
    await s.page.locator('button[aria-label="Easy"]:not([aria-disabled="true"])').last().waitFor();
    await s.tapButton('Done');
    await s.gone(s.button('Easy'));
    await s.button('Memorize').waitFor();
  });

  test('after quitting, the file holds the one rating and every card', async () => {
    await s.quit();
    const deck = s.decks()['Long.flashcards'];
    assert.equal(deck.cards.length, cards);
    const rated = deck.cards.filter((card) => card.forward.length > 0 || card.reverse.length > 0);
    assert.equal(rated.length, 1);
    assert.deepEqual([rated[0].forward, rated[0].reverse], [[1], []]);
  });
});
