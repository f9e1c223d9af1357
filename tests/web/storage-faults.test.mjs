// The disk and other programs going against the open deck, end to end in the
// window, with the files read after the program quits: a home on a small,
// nearly full disk (a tmpfs of its own) saves a small deck; a close whose
// save fails on a full disk keeps the deck open with its ratings, and closing
// again once there is room writes them; a deck renamed by another program is
// followed at once, one another program put in its place is shown in its
// stead, or kept beside when the open deck has unsaved ratings; a second path
// to the same home (a bind mount) hands over to the program that runs. Where
// the machine allows no mount, the tests of a mount skip; the full disk is
// also made by a fault at the file layer, which runs everywhere.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, renameSync, rmSync, statfsSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { program, Session, startInLibrary } from './display-session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const deckTool = process.env.MEMORANT_DECK_TOOL ?? path.resolve(here, '../../build/make_tutorial_deck');

// A folder on a tmpfs of `megabytes`, or null where mounting is not allowed.
function smallDisk(megabytes) {
  const folder = mkdtempSync(path.join(tmpdir(), 'memorant-disk-'));
  const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', `size=${megabytes}m`, 'tmpfs', folder]);
  if (mounted.status === 0) return folder;
  rmSync(folder, { recursive: true, force: true });
  return null;
}

function unmount(folder) {
  if (!folder) return;
  spawnSync('umount', ['-l', folder]);
  rmSync(folder, { recursive: true, force: true });
}

const free = (folder) => {
  const stats = statfsSync(folder);
  return stats.bavail * stats.bsize;
};

// Fills the disk of `folder` up to `leave` bytes free, in one file.
function fill(folder, leave) {
  const filler = path.join(folder, 'filler');
  const size = Math.max(0, free(folder) - leave);
  try {
    writeFileSync(filler, Buffer.alloc(size));
  } catch (error) {
    // The program wrote (its log) since the free space was read: full
    // already, which is what a disk filled to the last block is to be.
    if (error.code !== 'ENOSPC' || leave !== 0) throw error;
  }
  // The last blocks, when nothing is to be left.
  if (leave === 0) {
    try {
      for (;;) writeFileSync(path.join(folder, `filler-${Math.random()}`), Buffer.alloc(4096));
    } catch {
      // full
    }
  }
  return filler;
}

// Writes the deck `name` of `count` numbered cards into the folder.
function numberedDeck(folder, name, count, word = 'Question') {
  mkdirSync(folder, { recursive: true });
  const source = path.join(tmpdir(), `memorant-${process.pid}-${name}.txt`);
  writeFileSync(source, `${Array.from({ length: count }, (_, i) => `${word} ${i + 1} | Answer ${i + 1}`).join('\n')}\n`);
  execFileSync(deckTool, [source, path.join(folder, `${name}.flashcards`)]);
  unlinkSync(source);
}

// Studies the open deck: `count` cards rated easy, then back to its card list.
async function rateCards(s, count) {
  await s.tapButton('Memorize');
  for (let i = 0; i < count; i++) await s.rate('Easy');
  await s.tapButton('Done');
  await s.gone(s.button('Easy'));
  await s.button('Memorize').waitFor();
}

const rated = (deck) => deck.cards.filter((card) => card.forward.length > 0).length;

// Taps Close Deck and waits for the alert showing `text`. The autosave 20
// seconds after a change (which a loaded machine reaches before the close)
// may have shown it already, or, with `autosaveAlert`, an alert of its own
// that is answered first.
async function closeDeckUntil(s, text, autosaveAlert = null) {
  const tap = () => s.tapButton('Close Deck').then(() => true, () => false);
  let tapped = tap();
  for (let tries = 0; tries < 3; tries++) {
    const shown = [s.text(text).first().waitFor().then(() => 'alert', () => 'none')];
    if (autosaveAlert) shown.push(s.text(autosaveAlert).first().waitFor().then(() => 'autosave', () => 'none'));
    const what = await Promise.race(shown);
    if (what === 'alert') return;
    if (what === 'autosave') {
      await s.tapButton('OK');
      await s.gone(s.text(autosaveAlert));
    }
    // The tap waited behind the alert, and goes through now.
    if (!(await tapped)) tapped = tap();
  }
  assert.fail(`no alert saying ${text}`);
}

describe('a home on a small disk', () => {
  let s;
  let disk;
  after(async () => {
    await s?.close().catch(() => {});
    unmount(disk);
  });

  test('a small deck saves with 1 MB free, its ratings in the file after quitting', async (t) => {
    disk = smallDisk(6);
    if (!disk) return t.skip('no tmpfs can be mounted here');
    numberedDeck(path.join(disk, 'Documents'), 'Small', 5);
    s = await startInLibrary('storage-small-disk', { home: disk });
    fill(disk, 1 << 20);
    await s.tap(s.row(/^Small/));
    await s.row(/^Question 1/).waitFor();
    await rateCards(s, 2);
    await s.tapButton('Close Deck');
    await s.row(/^Small/).waitFor();
    await s.settle();
    assert.equal(await s.text(/isn.t enough space/).count(), 0, 'no save was refused');
    await s.quit();
    assert.equal(rated(s.decks()['Small.flashcards']), 2);
  });
});

// A full disk, made one of two ways: a tmpfs of 8 MB filled to the last
// block, where a mount is allowed, or a fault at the file layer (the
// program's statvfs reports no room while a flag file exists), everywhere.
const fullDisks = {
  'on a tmpfs': {
    make() {
      const disk = smallDisk(8);
      if (!disk) return null;
      return {
        home: disk,
        fill: () => fill(disk, 0),
        free: () => {
          for (const name of readdirSync(disk)) if (name.startsWith('filler')) rmSync(path.join(disk, name));
        },
        remove: () => unmount(disk),
      };
    },
  },
  'through a fault at the file layer': {
    make() {
      const preload = process.env.MEMORANT_FULL_DISK_PRELOAD;
      if (!preload || !existsSync(preload)) return null;
      const home = mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
      const flag = path.join(home, 'disk-is-full');
      const saved = { LD_PRELOAD: process.env.LD_PRELOAD, ASAN_OPTIONS: process.env.ASAN_OPTIONS };
      process.env.LD_PRELOAD = preload;
      process.env.MEMORANT_FULL_DISK_FLAG = flag;
      // Under the address sanitizer its runtime need not come first.
      if (saved.ASAN_OPTIONS !== undefined) process.env.ASAN_OPTIONS = `${saved.ASAN_OPTIONS}:verify_asan_link_order=0`;
      return {
        home,
        fill: () => writeFileSync(flag, ''),
        free: () => rmSync(flag, { force: true }),
        // Only the program started meanwhile has the fault.
        started: () => {
          for (const [key, value] of Object.entries(saved)) {
            if (value === undefined) delete process.env[key];
            else process.env[key] = value;
          }
        },
        remove: () => rmSync(home, { recursive: true, force: true }),
      };
    },
  },
};

for (const [way, fullDisk] of Object.entries(fullDisks)) {
  describe(`a close on a full disk ${way}`, () => {
    let s;
    let disk;
    after(async () => {
      await s?.close().catch(() => {});
      disk?.remove();
    });

    test('keeps the deck open with its ratings and says so; closing again with room writes them', async (t) => {
      disk = fullDisk.make();
      if (!disk) return t.skip('no full disk can be made here this way');
      numberedDeck(path.join(disk.home, 'Documents'), 'Small', 5);
      try {
        s = await startInLibrary('storage-full-disk', { home: disk.home });
      } finally {
        disk.started?.();
      }
      await s.tap(s.row(/^Small/));
      await s.row(/^Question 1/).waitFor();
      disk.fill();
      await rateCards(s, 3);
      await closeDeckUntil(s, 'Deck Not Saved', 'Deck Error');
      await s.text(/Your changes to “Small” could not be saved/).waitFor();
      await s.settle();
      await s.save('01-deck-not-saved');
      await s.tapButton('OK');
      await s.gone(s.text('Deck Not Saved'));
      // The deck is shown again, still open with its ratings.
      await s.button('Memorize').waitFor();

      disk.free();
      await s.tapButton('Close Deck');
      await s.row(/^Small/).waitFor();
      await s.settle();
      assert.equal(await s.text('Deck Not Saved').count(), 0);
      await s.quit();
      assert.equal(rated(s.decks()['Small.flashcards']), 3);
    });
  });
}

describe('another program at the open deck\'s file', () => {
  let s;
  before(async () => {
    const home = mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
    numberedDeck(path.join(home, 'Documents'), 'Small', 5);
    numberedDeck(path.join(home, 'Documents'), 'Renamed', 5);
    numberedDeck(path.join(home, 'Documents'), 'Replaced', 5);
    numberedDeck(path.join(home, 'Elsewhere'), 'Other', 2, 'Theirs');
    s = await startInLibrary('storage-outside', { home, row: /^Small/ });
  });
  after(async () => {
    await s?.close();
  });

  test('a rename is followed at once: the title and the library show the new name, the ratings go to it', async () => {
    await s.tap(s.row(/^Renamed/));
    await s.row(/^Question 1/).waitFor();
    const documents = path.join(s.home, 'Documents');
    renameSync(path.join(documents, 'Renamed.flashcards'), path.join(documents, 'Moved Away.flashcards'));
    // The card list's title reads the new name while the deck is open.
    await s.find('textbox', 'Moved Away').or(s.text('Moved Away')).first().waitFor();
    await rateCards(s, 1);
    await s.tapButton('Close Deck');
    // The library lists the deck under its new name only.
    await s.row(/^Moved Away/).waitFor();
    await s.gone(s.row(/^Renamed/));
  });

  test('a deck put in its place while nothing is unsaved is shown in its stead', async () => {
    await s.tap(s.row(/^Replaced/));
    await s.row(/^Question 1/).waitFor();
    const documents = path.join(s.home, 'Documents');
    copyFileSync(path.join(s.home, 'Elsewhere', 'Other.flashcards'), path.join(documents, 'Replaced.flashcards'));
    await s.tapButton('Show Changes');
    await s.row(/^Theirs 1/).waitFor();
    await s.gone(s.row(/^Question 1/));
    await s.settle();
    await s.save('01-replaced-shown');
    await s.tapButton('Close Deck');
    await s.row(/^Replaced.*\b2 card/).waitFor();
    assert.ok(!existsSync(path.join(documents, 'Replaced (changed elsewhere).flashcards')));
  });

  test('a deck put in its place while ratings are unsaved is kept beside, and the user is told at once', async () => {
    await s.tap(s.row(/^Small/));
    await s.row(/^Question 1/).waitFor();
    const documents = path.join(s.home, 'Documents');
    await s.tapButton('Memorize');
    await s.rate('Easy');
    await s.rate('Easy');
    // Within the autosave's 20 seconds: the ratings are not yet written.
    copyFileSync(path.join(s.home, 'Elsewhere', 'Other.flashcards'), path.join(documents, 'Small.flashcards'));
    await s.text(/was changed by another program while it was open/).first().waitFor();
    await s.settle();
    await s.save('02-changed-elsewhere');
    await s.tapButton('OK');
    await s.tapButton('Done');
    await s.gone(s.button('Easy'));
    await s.tapButton('Close Deck');
    // Listed with the other deck's own two cards.
    await s.row(/^Small \(changed elsewhere\).*\b2 card/).waitFor();
  });

  test('after quitting, each deck holds its own cards and ratings', async () => {
    await s.quit();
    const decks = s.decks();
    assert.equal(decks['Renamed.flashcards'], undefined, 'the old name was not written again');
    assert.equal(rated(decks['Moved Away.flashcards']), 1);
    assert.equal(rated(decks['Small.flashcards']), 2);
    assert.equal(decks['Small.flashcards'].cards[0].top, 'Question 1');
    assert.deepEqual(decks['Small (changed elsewhere).flashcards'].cards.map((card) => card.top), ['Theirs 1', 'Theirs 2']);
    assert.deepEqual(decks['Replaced.flashcards'].cards.map((card) => card.top), ['Theirs 1', 'Theirs 2']);
  });
});

describe('one home through two paths', () => {
  let s;
  let second;
  after(async () => {
    await s?.close();
    if (second) {
      spawnSync('umount', ['-l', second]);
      rmSync(second, { recursive: true, force: true });
    }
  });

  test('a start through a bind mount of the home hands over to the program that runs', async (t) => {
    s = await startInLibrary('storage-two-paths');
    second = mkdtempSync(path.join(tmpdir(), 'memorant-second-'));
    if (spawnSync('mount', ['--bind', s.home, second]).status !== 0) return t.skip('no bind mount can be made here');
    const other = spawnSync(program, ['--no-browser', '--no-display', '--port', '0'], {
      env: { ...process.env, MEMORANT_HOME: second, DISPLAY: '', WAYLAND_DISPLAY: '' },
      encoding: 'utf8',
      timeout: 60000,
    });
    assert.equal(other.status, 0, other.stderr);
    assert.match(other.stdout, /Memorant already runs on this data: its window is at http:\/\/127\.0\.0\.1:/);
    assert.ok(s.child.exitCode === null, 'the first program runs on');
    assert.ok(existsSync(path.join(second, 'Documents', 'Tutorial.flashcards')));
    await s.quit();
  });
});

describe('iCloud switched off and on again', () => {
  for (const answer of ['Delete from My iPhone', 'Keep a Copy on My iPhone']) {
    test(`with "${answer}", every deck listed opens with its cards and can be deleted`, async () => {
      const s = new Session(`storage-icloud-${answer.startsWith('Delete') ? 'delete' : 'copy'}`);
      try {
        await s.start();
        await s.tapButton('Use iCloud');
        await s.gone(s.button('Use iCloud'));
        await s.row(/^Tutorial/).waitFor();

        const toggle = async () => {
          await s.tapButton('Settings');
          const keep = s.find('switch', 'Keep Decks in iCloud');
          await keep.waitFor();
          const on = (await keep.getAttribute('aria-checked')) === 'true';
          await s.tap(keep);
          if (on) {
            await s.tapButton(answer);
            await s.gone(s.button(answer));
          }
          await s.page.locator(`[role="switch"][aria-checked="${on ? 'false' : 'true'}"]`).waitFor();
          await s.page.locator('[role="switch"]:not([aria-disabled="true"])').waitFor();
          await s.tapButton('Back');
          await s.gone(s.find('switch', /Keep Decks in iCloud/));
        };
        await toggle();
        await toggle();
        await s.row(/^Tutorial/).first().waitFor();
        await s.settle();
        await s.save('01-library-back-in-icloud');

        // Every deck listed opens with its cards, then goes when deleted.
        const names = await s.page.locator('#elements [role="row"]').evaluateAll((rows) =>
          rows.map((row) => row.getAttribute('aria-label')).filter(Boolean));
        assert.ok(names.length >= 1, 'the library lists decks');
        for (const name of names) {
          const title = name.split(',')[0];
          const row = s.row(new RegExp(`^${title.replace(/[()]/g, '\\$&')},`));
          await s.tap(row.first());
          await s.row(/What is a deck\?/).waitFor();
          assert.equal(await s.text(/No such file/).count(), 0);
          await s.tapButton('Close Deck');
          await row.first().waitFor();
          await s.settle();
          await s.drag(row.first(), -200);
          await s.tapButton('Delete');
          await s.gone(row);
        }
        await s.quit();
        const cloud = path.join(s.home, 'Mobile Documents', 'iCloud.com.memorant.mas', 'Documents');
        const left = existsSync(cloud) ? readdirSync(cloud).filter((name) => /flashcards/.test(name)) : [];
        assert.deepEqual(left, [], 'no deck or placeholder is left in the cloud folder');
      } finally {
        await s.close();
      }
    });
  }
});
