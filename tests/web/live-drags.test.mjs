// Drags that draw as the finger moves, on the phone or the tablet
// (MEMORANT_E2E_DEVICE): while a finger holds a drag, the page receives
// frames and what is dragged has followed it before the finger lifts: the
// card list, a card row's rating drawer, the study pager's card page, a
// library row's actions. Runs the real program on a home holding a deck of
// 60 cards; deck_inspect reads the file after it quits.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Session } from './display-session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const deckTool = process.env.MEMORANT_DECK_TOOL ?? path.resolve(here, '../../build/make_tutorial_deck');
const device = process.env.MEMORANT_E2E_DEVICE === 'tablet' ? 'tablet' : 'phone';
const cards = 60;

// A fresh home whose Documents holds the deck "Long" of `cards` cards.
function homeWithLongDeck() {
  const home = mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
  mkdirSync(path.join(home, 'Documents'));
  const source = path.join(home, 'Long.txt');
  writeFileSync(source, `${Array.from({ length: cards }, (_, i) => `Question ${i + 1} | Answer ${i + 1}`).join('\n')}\n`);
  execFileSync(deckTool, [source, path.join(home, 'Documents', 'Long.flashcards')]);
  return home;
}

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
  for (let tries = 0; !(await followed()) && tries < 100; tries++) await s.page.waitForTimeout(100);
  assert.ok(await followed(), 'what the finger holds has followed it');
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
    s = new Session(`live-drags-${device}`);
    s.home = homeWithLongDeck();
    await s.start();
    await s.tapButton('Later');
    await s.gone(s.button('Later'));
    await s.row(/^Long,/).waitFor();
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

  // The row reads its number as part of its name now, so the number's place
  // is no longer an element to follow; the drawer is read from the picture
  // in screen-states.test.mjs.
  test.skip("a card row dragged to the left uncovers its rating drawer while held; let go, it slides back", async () => {
    const box = await s.row(/^Question 9,/).last().boundingBox();
    const start = await placeOf(s, 'text', '9');
    assert.ok(start, "row 9's number is on screen");
    const frames = await hold(s, { x: box.x + box.width * 0.8, y: box.y + box.height / 2 }, -120, 0,
      async () => near((await placeOf(s, 'text', '9'))?.x ?? null, start.x - 120));
    assert.ok(frames >= 3, `frames drawn while the finger moved: ${frames}`);
    await s.save('04-card-row-drawer-held');
    await lift(s);
    assert.ok(near((await placeOf(s, 'text', '9'))?.x ?? null, start.x, 2), 'the row slid back');
  });

  test("the study pager's card page follows a held drag; let go short of half a side, it goes back", async () => {
    await s.tapButton('Memorize');
    await s.button('Easy').waitFor();
    await s.page.locator('#frames iframe[data-visible="true"]').last().waitFor();
    await s.settle();
    // The question's page: the leftmost frame shown (the answer's comes in
    // on its right as the finger drags).
    const question = () => s.page.evaluate(() => {
      const shown = [...document.querySelectorAll('#frames iframe[data-visible="true"]')].map((frame) => frame.getBoundingClientRect());
      shown.sort((a, b) => a.left - b.left);
      return shown.length ? { x: shown[0].left, y: shown[0].top, width: shown[0].width, height: shown[0].height } : null;
    });
    const start = await question();
    assert.ok(start, "the question's page shows");
    // Dragged 150 to the left, the question's side shows 150 less of itself.
    const frames = await hold(s, { x: start.x + start.width * 0.8, y: start.y + start.height / 2 }, -150, 0,
      async () => near((await question())?.width ?? null, start.width - 150));
    assert.ok(frames >= 3, `frames drawn while the finger moved: ${frames}`);
    await s.save('05-study-pager-held');
    await lift(s);
    const rest = await question();
    assert.ok(near(rest?.width ?? null, start.width, 2), `the question shows whole again: ${JSON.stringify([start, rest])}`);
    await s.save('06-study-pager-released');
    // The screen goes on taking ratings.
    await s.tapButton('Easy');
    await s.page.locator('button[aria-label="Easy"][aria-disabled="true"], button[aria-label="Start Over"]').last().waitFor();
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
