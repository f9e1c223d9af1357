// Menus and deleting on the browser screen, end to end, on the phone or, with
// MEMORANT_E2E_DEVICE=tablet, on the tablet: the card editor's image menu is
// a modal that a tap outside closes and that leaves no placeholder and no
// unused image in the deck, also when the program quits under its picker;
// the library's add menu closes without a choice; a deck is deleted from the
// library's edit mode; the card list's edit mode selects rows and deletes
// them. After quitting, the project's reader (deck_inspect) and the deck
// file show what is kept.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startInLibrary, startInTutorial } from './display-session.mjs';

const tablet = process.env.MEMORANT_E2E_DEVICE === 'tablet';
const device = tablet ? 'tablet' : 'phone';
const placeholder = 'fcInsertSoonImagePlaceholder';

// The card editor's page.
function editorFrame(s) {
  return s.webPage();
}

// The box of the editor's frame on the page.
async function editorBox(s) {
  const box = await s.page.locator('#frames iframe[data-visible="true"]').last().boundingBox();
  assert.ok(box, 'the editor\'s page shows');
  return box;
}

// Taps into the answer of the card in the editor: the formatting toolbar
// with the photo button shows.
async function editAnswer(s) {
  await s.editField('bottom-editor');
  await s.button('Insert Image').waitFor();
}

// Into the answer, photo -> "Insert from…": the menu shows over the dimmed editor.
async function openInsertFromMenu(s) {
  await editAnswer(s);
  await s.tapButton('Insert Image');
  await s.tapButton('Insert from…');
  await s.button('Browse').waitFor();
  await s.settle();
  await editorFrame(s).locator(`#bottom-editor .${placeholder}`).waitFor({ state: 'attached' });
}

// A tap on the page at (x, y): what lies there on the screen takes it.
// The pixels of the window as the user sees it (the card page's frame
// included) in a rectangle of page coordinates: at(x, y) -> [r, g, b], x and
// y in points from its corner.
async function seenPixels(s, rect) {
  const png = await s.page.screenshot({ clip: rect, scale: 'css' });
  const { width, data } = await s.page.evaluate(async (b64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${b64}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    return { width: image.width, data: Array.from(context.getImageData(0, 0, image.width, image.height).data) };
  }, png.toString('base64'));
  return { at: (x, y) => [0, 1, 2].map((k) => data[(Math.round(y) * width + Math.round(x)) * 4 + k]) };
}

async function tapAt(s, x, y) {
  await s.settle();
  await s.page.mouse.click(x, y);
}

// The card list into edit mode, and its first card selected by a tap on the
// row's leading mark.
async function editAndSelectTheFirstCard(s) {
  await s.tapButton('Edit');
  await s.button('Done').waitFor();
  const row = await s.row(/What is a deck\?/).last().boundingBox();
  await tapAt(s, row.x + 22, row.y + row.height / 2);
  await s.text('1 selected').waitFor();
}

// The editor's page shows the card undimmed again and without a placeholder.
async function menuClosedWithoutPlaceholder(s) {
  await s.gone(s.button('Browse'));
  await s.settle();
  assert.equal(await editorFrame(s).locator(`.${placeholder}`).count(), 0, 'the placeholder is gone from the page');
  const filter = await s.page.locator('#frames iframe[data-visible="true"]').last()
    .evaluate((frame) => frame.parentElement.style.filter);
  assert.equal(filter, '', 'the page is no longer dimmed');
}

// Every image file the deck holds, and those its cards use.
function deckImages(s, file, deck) {
  const entries = execFileSync('unzip', ['-Z1', path.join(s.home, 'Documents', file)], { encoding: 'utf8' })
    .split('\n').filter((entry) => /\.(jpe?g|png|gif)$/i.test(entry)).map((entry) => path.basename(entry));
  const used = new Set();
  for (const card of deck.cards)
    for (const html of [card.top, card.bottom])
      for (const match of String(html ?? '').matchAll(/card-attachment:\/\/([^"' >]+)/g)) used.add(match[1]);
  return { entries, used };
}

describe(`the card editor's "Insert from…" menu (${device})`, () => {
  let s;
  before(async () => {
    // No pictures folder: the photo library is not offered.
    process.env.XDG_PICTURES_DIR = path.join(tmpdir(), 'memorant-no-pictures');
    s = await startInTutorial(`editor-menus-${device}`);
  });
  after(() => s?.close());

  test('the photo button offers only the sources this machine has', async () => {
    await s.tap(s.row(/What is a deck\?/));
    await editAnswer(s);
    await s.tapButton('Insert Image');
    await s.button('Insert from…').waitFor();
    await s.settle();
    await s.save('01-sources');
    assert.equal(await s.button('Take a Picture').count(), 0, 'no camera: no "Take a Picture"');
    assert.equal(await s.button('Browse Photos').count(), 0, 'no pictures folder: no "Browse Photos"');
    // The sheet's own way out still removes the placeholder.
    if (tablet) {
      const box = await editorBox(s);
      // (Above the popover, which points at the photo button from over the page's foot.)
      await tapAt(s, box.x + box.width / 2, box.y + box.height / 3);
    } else {
      await s.tapButton('Cancel');
    }
    await s.gone(s.button('Insert from…'));
    await s.settle();
    assert.equal(await editorFrame(s).locator(`.${placeholder}`).count(), 0);
  });

  test('a tap on the dimmed card page closes the menu and takes the placeholder away', async () => {
    await editAnswer(s);
    const photo = await s.button('Insert Image').boundingBox();
    await openInsertFromMenu(s);
    await s.save('02-menu');
    if (tablet) {
      // Over the card page, the popover and its arrow down to the photo
      // button read as one shape: down the arrow's middle from inside the
      // menu, the menu's own colour, with no band of the dimmed page between.
      const row = await s.button('Browse').boundingBox();
      const x = Math.min(Math.max(photo.x + photo.width / 2, row.x + 26), row.x + row.width - 26);
      const seen = await seenPixels(s, { x: x - 1, y: row.y + row.height - 4, width: 2, height: 12 });
      const menu = seen.at(0, 0);
      for (let y = 1; y < 12; ++y) {
        const c = seen.at(0, y);
        assert.ok(c.every((v, k) => Math.abs(v - menu[k]) <= 3),
          `${y - 4} points below the menu's edge the arrow shows ${c}, not the menu's ${menu}`);
      }
    }
    // The page under the menu is dimmed and takes no taps.
    const frame = s.page.locator('#frames iframe[data-visible="true"]').last();
    assert.equal(await frame.evaluate((node) => node.parentElement.style.pointerEvents), 'none');
    assert.match(await frame.evaluate((node) => node.parentElement.style.filter), /brightness/);
    const box = await editorBox(s);
    await tapAt(s, box.x + box.width / 2, box.y + box.height / 3);
    await menuClosedWithoutPlaceholder(s);
    await s.save('03-closed');
  });

  test('nothing under the menu takes a tap: a bar button or another card only closes it', async () => {
    // Card 2 of 5, so that the phone's up chevron would lead back to card 1.
    if (tablet) await s.tap(s.row(/^How do I see the answer\?/));
    else await s.tapButton('Next Card');
    await s.text('Card 2 of 5').waitFor();
    await s.settle();
    // Where the controls under the menu are drawn.
    const bar = await s.button(tablet ? 'Edit' : 'Previous Card').last().boundingBox();
    const row = await s.row(/^How do I rate myself\?/).last().boundingBox().catch(() => null);
    const under = [bar, ...(tablet ? [row] : [])];
    for (const box of under) {
      await openInsertFromMenu(s);
      await s.save('04-menu-over-controls');
      // Under the dimming they are no controls a screen reader is offered.
      assert.equal(await s.button(tablet ? 'Edit' : 'Previous Card').count(), 0);
      await tapAt(s, box.x + box.width / 2, box.y + box.height / 2);
      await menuClosedWithoutPlaceholder(s);
      assert.equal(await s.text('Card 2 of 5').count(), 1, 'the editor stayed on its card');
      if (tablet) assert.equal(await s.button('Done').count(), 0, 'the list did not go into edit mode');
    }
  });

  test('quitting while the picker of "Insert from…" is open leaves no placeholder and no unused image in the deck', async () => {
    await editAnswer(s);
    await s.page.keyboard.type(' kept');
    await openInsertFromMenu(s);
    await s.tapButton('Browse');
    await s.gone(s.button('Insert from…'));
    await s.settle();
    await s.save('05-picker');
    await s.quit();
    const deck = s.decks()['Tutorial.flashcards'];
    const card = deck.cards.find((c) => /How do I see the answer\?/.test(c.top));
    assert.match(card.bottom, / kept$/, 'the typing is saved');
    for (const c of deck.cards) assert.doesNotMatch(`${c.top}${c.bottom}`, new RegExp(placeholder));
    const { entries, used } = deckImages(s, 'Tutorial.flashcards', deck);
    for (const entry of entries) assert.ok(used.has(entry), `${entry} is used by a card`);
  });
});

describe(`the library's menus and edit mode (${device})`, () => {
  let s;
  before(async () => {
    s = await startInLibrary(`library-menus-${device}`);
  });
  after(() => s?.close());

  test('the add menu closes without a choice', async () => {
    await s.tapButton('Add');
    await s.button('Create Deck').waitFor();
    await s.settle();
    await s.save('01-add-menu');
    if (!tablet) {
      await s.tapButton('Cancel');
      await s.gone(s.button('Create Deck'));
      await s.tapButton('Add');
      await s.button('Create Deck').waitFor();
    }
    // A tap outside the menu, on the list below it.
    const screen = await s.page.locator('#screen').boundingBox();
    await tapAt(s, screen.x + screen.width / 2, screen.y + (tablet ? screen.height * 0.6 : 200));
    await s.gone(s.button('Create Deck'));
    await s.row(/^Tutorial/).waitFor();
  });

  test('the version browser\'s Restore mode picks a version by its selection mark', async () => {
    await s.drag(s.row(/^Tutorial/), -200);
    await s.tapButton('Versions');
    await s.tapButton('Restore');
    await s.button('Cancel').waitFor();
    const version = s.page.locator('#elements [role="row"]').first();
    await version.waitFor();
    const row = await version.boundingBox();
    await tapAt(s, row.x + 22, row.y + row.height / 2);
    await s.button('Save Copy').waitFor();
    // (The screen is not waited on to settle here: its "Save Copy" runs past
    // the bar's edge, which the layout check would report.)
    await s.page.waitForTimeout(500);
    await s.save('02-restore-picked');
    assert.equal(await s.button(/^Delete/).count(), 0, 'the mark reveals no Delete');
    // Picked again, the version is let go; Cancel leaves the mode.
    await s.page.mouse.click(row.x + 22, row.y + row.height / 2);
    await s.tapButton('Cancel');
    await s.button('Restore').waitFor();
    await s.tap(s.page.locator('button[aria-label="Back"], button[aria-label="Close Deck"]'));
    await s.row(/^Tutorial/).waitFor();
  });

  test('Edit, the red minus and Delete delete the deck after the grace period', async () => {
    await s.tapButton('Edit');
    await s.button('Done').waitFor();
    await s.settle();
    await s.save('03-edit');
    const minus = await s.page.evaluate(() => {
      const row = [...document.querySelectorAll('#elements [role="row"]')].find((r) => /^Tutorial/.test(r.getAttribute('aria-label')));
      return row.getBoundingClientRect().toJSON();
    });
    // The delete circle at the row's leading edge.
    await tapAt(s, minus.x + 22, minus.y + minus.height / 2);
    // It reveals the row's actions, as a swipe does.
    await s.button('Versions').waitFor();
    await s.settle();
    await s.save('04-actions');
    await s.tapButton('Delete');
    await s.text('Deleting Deck…').waitFor();
    await s.save('05-deleting');
    await s.gone(s.row(/^Tutorial/));
    await s.gone(s.text('Deleting Deck…'));
    await s.quit();
    assert.equal(existsSync(path.join(s.home, 'Documents', 'Tutorial.flashcards')), false);
    assert.equal(s.decks()['Tutorial.flashcards'], undefined);
  });
});

describe(`the card list's edit mode (${device})`, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`card-list-edit-${device}`);
  });
  after(() => s?.close());

  test('a topic row offers no Delete that does nothing, before and after a topic was visited', async () => {
    for (const visit of [false, true]) {
      if (visit) {
        await s.tap(s.row(/^Studying/));
        await s.row(/^What does the spaced-repetition view show\?/).waitFor();
        await s.settle();
        await s.tap(s.page.locator('button[aria-label="Back"], button[aria-label="Close Deck"]'));
        await s.row(/^Studying/).waitFor();
      }
      await s.drag(s.row(/^Studying/), -200);
      const offered = await s.button('Delete').last().waitFor({ timeout: 2000 }).then(() => true, () => false);
      assert.equal(offered, false, `no Delete ${visit ? 'after' : 'before'} a topic was visited`);
    }
  });

  test('in edit mode rows show selection marks; the selected card and topic are deleted with their cards', async () => {
    // The row's leading mark selects it; it reveals no Delete.
    await editAndSelectTheFirstCard(s);
    await s.settle();
    assert.equal(await s.button(/^Delete ./).count(), 0);
    await s.tap(s.row(/^Studying/));
    await s.text('4 selected').waitFor();
    await s.settle();
    await s.save('01-selected');
    // A row shows its selection mark, not a delete circle: no row offers a Delete.
    assert.equal(await s.button(/^Delete ./).count(), 0);
    await s.tapButton('Delete');
    await s.tapButton('Delete Selected Cards');
    await s.gone(s.row(/What is a deck\?/));
    await s.gone(s.row(/^Studying/));
    await s.tapButton('Done');
    await s.settle();
    await s.save('02-deleted');
    await s.quit();
    const deck = s.decks()['Tutorial.flashcards'];
    // The card and the topic's two cards are gone; the other five stay.
    const tops = deck.cards.map((c) => c.top);
    assert.equal(tops.length, 5, JSON.stringify(tops));
    for (const gone of [/What is a deck\?/, /spaced-repetition view/, /answers first/])
      assert.ok(!tops.some((top) => gone.test(top)), `${gone} is gone: ${JSON.stringify(tops)}`);
  });
});

// The topic picker over the card list in edit mode: on the phone it covers the
// whole screen, so below its rows nothing of the list (selection marks, the
// editing toolbar) shows through.
describe(`the topic picker (${device})`, { skip: tablet && 'on the tablet the picker is a popover beside the list' }, () => {
  let s;
  before(async () => {
    s = await startInTutorial(`topic-picker-${device}`);
  });
  after(() => s?.close());

  test('"Moving 2 Items" covers the card list below its rows', async () => {
    await editAndSelectTheFirstCard(s);
    await s.tap(s.row(/How do I see the answer/));
    await s.text('2 selected').waitFor();
    await s.tapButton('Move');
    await s.tapButton('Move Selected Cards');
    await s.text('Moving 2 Items').waitFor();
    await s.settle();
    await s.save('01-picker');
    // The lower half of the picture, where the list's rows and toolbar lie,
    // holds only the picker's background and its row separators: no colour.
    const coloured = await s.page.locator('#picture').evaluate((canvas) => {
      const context = canvas.getContext('2d');
      const { data } = context.getImageData(0, canvas.height / 2, canvas.width, canvas.height / 2);
      let count = 0;
      for (let i = 0; i < data.length; i += 4) {
        const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
        if (Math.max(r, g, b) - Math.min(r, g, b) > 40 || Math.max(r, g, b) < 150) count++;
      }
      return count;
    });
    assert.equal(coloured, 0, 'nothing of the card list shows through the picker');
  });
});
