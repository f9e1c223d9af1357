// Paths a user walks through the browser window that once ended in a crash,
// a blank page, a broken library or a dead end, on the phone and on the
// tablet: the remote control's help, the user guide's pages, keeping decks in
// iCloud from the first start, a held pull on the library, a failed upload
// and sharing a study result. Each part runs the real program on a fresh
// home; the saved decks are read after it quits.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Session, output } from './display-session.mjs';
import { until } from './program-run.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const deckInspect = process.env.MEMORANT_DECK_INSPECT ?? path.resolve(here, '../../build/deck_inspect');
const deckTool = process.env.MEMORANT_DECK_TOOL ?? path.resolve(here, '../../build/make_tutorial_deck');
const devices = ['phone', 'tablet'];
// The app's iCloud container (the first the info dictionary declares).
const containerIdentifier = 'iCloud.com.memorant.mas';

// Starts the program on the device, with the environment given for this run
// (a fresh home unless one is given), leaving the storage question on screen.
async function startOn(device, prefix, { home, env = {} } = {}) {
  const saved = { ...process.env };
  Object.assign(process.env, { MEMORANT_E2E_DEVICE: device, ...env });
  const session = new Session(`app-faults-${device}-${prefix}`);
  session.home = home;
  try {
    await session.start();
  } finally {
    for (const key of Object.keys(process.env)) if (!(key in saved)) delete process.env[key];
    Object.assign(process.env, saved);
  }
  await session.button('Later').waitFor();
  return session;
}

// Answers the storage question with "Later": decks stay in Documents.
async function toLibrary(s) {
  await s.tapButton('Later');
  await s.gone(s.button('Later'));
  await s.row(/^Tutorial/).waitFor();
}

// Starts in the library and opens settings.
async function startInSettings(device, prefix) {
  const s = await startOn(device, prefix);
  await toLibrary(s);
  await s.tapButton('Settings');
  return s;
}

// Starts in the tutorial's card list (on a phone, the editor of the card it
// was on comes first: its Back leads to the list).
async function startInTutorialList(device, prefix, options) {
  const s = await startOn(device, prefix, options);
  await toLibrary(s);
  await s.tap(s.row(/^Tutorial/));
  await s.page.locator('button[aria-label="Back"], button[aria-label="Close Deck"]').last().waitFor();
  await s.settle();
  if (await s.button('Back').count()) await s.tapButton('Back');
  return s;
}

// The text of the page shown in the topmost visible web frame.
function visiblePage(s, text) {
  return s.page.frameLocator('#frames iframe[data-visible="true"]').last().locator('body', { hasText: text });
}

// A slow drag of the list down by `distance` page pixels, held until the
// refresh control shows above the rows the finger pulled down by as much;
// resolves to the screen as the held pull shows it, once the finger has
// lifted.
async function pull(s, distance) {
  await s.settle();
  const screen = s.page.locator('#screen');
  const box = await screen.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height * 0.3;
  const topRow = s.page.locator('#elements [role="row"]').first();
  const rowTop = async () => (await topRow.boundingBox())?.y ?? NaN;
  const restingTop = await rowTop();
  const { mouse } = s.page;
  await mouse.move(x, y);
  await mouse.down();
  for (let moved = 0; moved < distance; moved += 10) await mouse.move(x, y + moved + 10, { steps: 2 });
  // The frames of the last moves may still be on their way.
  await s.text('Refresh').waitFor();
  // (A row the newest frame is replacing has no box for a moment.)
  await s.untilShown(async () => (await rowTop()) - restingTop >= distance - 30, 'the rows following the pull');
  const held = await screen.screenshot();
  await mouse.up();
  return held;
}

// The decks the project's reader finds in a folder.
function decksIn(folder) {
  return JSON.parse(execFileSync(deckInspect, [folder], { encoding: 'utf8' }));
}

function runs(s) {
  return s.child.exitCode === null && s.child.signalCode === null;
}

for (const device of devices) {
  describe(`the remote control's help on the ${device}`, () => {
    let s;
    before(async () => {
      s = await startInSettings(device, 'remote-help');
    });
    after(() => s?.close());

    test('Help on the set-up error and "Detailed instructions here." show the help page, and the program runs on', async () => {
      await s.tap(s.row(/^Remote Control/));
      await s.page.locator('#elements').getByText(/^(Phone Remote|Error Setting Up Remote)$/).last().waitFor();
      await s.settle();
      const remoteHelp = visiblePage(s, /Your phone can drive a study session/);
      if (await s.text('Error Setting Up Remote').count()) {
        await s.tapButton('Help');
        await remoteHelp.waitFor();
        await s.save('01-help-from-error');
        assert.ok(runs(s), s.stderr);
        await s.tapButton('Done');
        await s.gone(s.button('Done'));
        await s.settle();
        if (await s.text('Error Setting Up Remote').count()) await s.tapButton('OK');
      }
      await s.gone(s.text('Error Setting Up Remote'));
      await s.tapButton(/Detailed instructions here\./);
      await remoteHelp.waitFor();
      await s.save('02-help-from-instructions');
      await s.tapButton('Done');
      await s.gone(s.button('Done'));
      assert.ok(runs(s), s.stderr);
    });
  });

  describe(`the user guide on the ${device}`, () => {
    let s;
    before(async () => {
      s = await startInSettings(device, 'user-guide');
    });
    after(() => s?.close());

    test('a page of a topic shows its text', async () => {
      await s.tap(s.row(/^User Guide/));
      await s.tap(s.row(/^Getting Started/));
      await s.tap(s.row(/^Your Decks/));
      await visiblePage(s, /The library lists every deck/).waitFor();
      await s.save('01-page');
      await s.quit();
    });
  });

  describe(`"Use iCloud" on the first start on the ${device}`, () => {
    let s;
    let container;
    before(async () => {
      s = await startOn(device, 'icloud');
      container = path.join(s.home, 'Mobile Documents', containerIdentifier);
    });
    after(() => s?.close());

    test('the library lists the tutorial from iCloud and Create Deck makes a deck there', async () => {
      await s.tapButton('Use iCloud');
      await s.gone(s.button('Use iCloud'));
      await s.row(/^Tutorial/).waitFor();
      await s.save('01-library-in-icloud');
      assert.equal(await s.text(/could not be moved/).count(), 0);
      await s.tapButton('Add');
      await s.tapButton('Create Deck');
      await s.typeInto(s.find('textbox', 'Title'), 'Spanish');
      await s.tapButton('Create');
      await s.gone(s.find('textbox', 'Title'));
      await s.page.locator('button[aria-label="Back"], button[aria-label="Close Deck"]').last().waitFor();
      await s.settle();
      if (await s.button('Back').count()) await s.tapButton('Back');
      await s.tapButton('Close Deck');
      await s.row(/^Spanish/).waitFor();
      await s.row(/^Tutorial/).waitFor();
      assert.equal(await s.text(/Deck Error/).count(), 0);
    });

    test('a held pull shows the refresh control and makes the container list again', async () => {
      const reload = path.join(container, '.reload');
      await pull(s, 280);
      await s.save('02-after-pull-in-icloud');
      // The refresh writes the container's .reload file, then ends.
      await until(() => existsSync(reload), 'the container\'s .reload file the pull writes');
      assert.match(readFileSync(reload, 'utf8'), /^\d{1,2}$/);
      await s.settle();
      await s.row(/^Spanish/).waitFor();
    });

    test('after quitting, both decks are in the iCloud Documents folder and none is left in the local one', async () => {
      await s.quit();
      const decks = decksIn(path.join(container, 'Documents'));
      assert.deepEqual(Object.keys(decks).sort(), ['Spanish.flashcards', 'Tutorial.flashcards']);
      assert.equal(decks['Tutorial.flashcards'].cards.length, 8);
      assert.deepEqual(Object.keys(s.decks()), []);
    });
  });
}

// The pull in the cloud (above) checks the reload it asks for.
describe('a held pull on a local library', () => {
  for (const [device, count] of [['phone', 2], ['tablet', 2], ['phone', 61]]) {
    test(`shows the refresh control on the ${device} with ${count} decks and ends refreshing`, async () => {
      // A home whose Documents already holds the decks (the tutorial is
      // copied in beside them on the first start).
      const home = mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
      const documents = path.join(home, 'Documents');
      mkdirSync(documents, { recursive: true });
      const deck = path.join(home, 'Deck.flashcards');
      execFileSync(deckTool, [path.resolve(here, '../fixtures/browser-decks/Pictures.txt'), deck]);
      for (let i = 1; i < count; i++) copyFileSync(deck, path.join(documents, `Deck ${i}.flashcards`));
      const s = await startOn(device, `pull-${count}`, { home });
      try {
        await s.tapButton('Later');
        await s.gone(s.button('Later'));
        await s.row(/^Deck 1,/).waitFor();
        const resting = await s.row(/^Deck 1,/).boundingBox();
        const pulled = await pull(s, 280);
        writeFileSync(path.join(output, `app-faults-${device}-pull-${count}-pulled.png`), pulled);
        // Local decks end refreshing at once: let go, the list comes back to
        // rest where it was, the control out of sight.
        await s.gone(s.text('Refresh'));
        await s.settle();
        assert.deepEqual(await s.row(/^Deck 1,/).boundingBox(), resting);
        await s.quit();
      } finally {
        await s.close();
      }
    });
  }
});

for (const device of devices) {
  describe(`a failed upload on the ${device}`, () => {
    let s;
    before(async () => {
      // No network: the service's host name is one that never resolves.
      s = await startInTutorialList(device, 'upload', { env: { MEMORANT_SERVICE_HOST: 'memorant-upload.invalid' } });
    });
    after(() => s?.close());

    test('shows its failure in the window, with the share sheet gone', async () => {
      await s.tapButton('Share');
      await s.tapButton('Upload & Copy Link');
      await s.typeInto(s.find('textbox', /.*/).last(), 'Ann');
      await s.tapButton('Next');
      await s.text('Upload failed').waitFor();
      await s.text('A server with the specified hostname could not be found.').waitFor();
      assert.equal(await s.text('Uploading deck…').count(), 0);
      assert.equal(await s.button('Upload & Copy Link').count(), 0, 'the share sheet is gone');
      await s.save('01-upload-failed');
      // A new page of the same window draws the alert as it is now.
      await s.page.reload();
      await s.text('Upload failed').waitFor();
      await s.tapButton('Cancel');
      await s.gone(s.text('Upload failed'));
      await s.quit();
    });
  });

  describe(`sharing a study result on the ${device}`, () => {
    let s;
    before(async () => {
      s = await startInTutorialList(device, 'share-result');
    });
    after(() => s?.close());

    test('the summary\'s share sheet offers Copy, which copies and closes it', async () => {
      await s.tapButton('Memorize');
      for (let ratings = 0; ; ratings++) {
        assert.ok(ratings < 20, 'the batch ends in a summary');
        await s.page.locator('button[aria-label="Easy"]:not([aria-disabled="true"]), button[aria-label="Start Over"]').last().waitFor();
        if (await s.button('Start Over').count()) break;
        await s.rate('Easy');
      }
      await s.tapButton('Share');
      await s.button('Copy').waitFor();
      await s.save('01-share-result');
      await s.tapButton('Copy');
      await s.gone(s.button('Copy'));
      await s.button('Start Over').waitFor();
      await s.quit();
    });
  });
}
