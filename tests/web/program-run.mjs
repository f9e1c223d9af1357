// The real Memorant binary started on a home of the test's making, for the
// tests that go at it from outside (raw sockets, floods, several tabs): its
// address, its standard error and log as they grow, and a quit that must end
// with 0; and the steps in its window these tests share.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const program = process.env.MEMORANT_PROGRAM ?? path.resolve(here, '../../build/Memorant');
export const output = process.env.MEMORANT_E2E_OUTPUT ?? path.resolve(here, '../../build/tests/e2e-screens');
const deckTool = process.env.MEMORANT_DECK_TOOL ?? path.resolve(here, '../../build/make_tutorial_deck');

export class ProgramRun {
  // `descriptors`: the process's descriptor limit (soft and hard), to meet
  // the bound a machine with a low one has. `verify`: every picture the
  // program draws in part is compared with the whole one (a mismatch fails
  // the quit); a run that measures speed leaves that out.
  constructor({ home = null, args = [], descriptors = null, verify = true } = {}) {
    this.verify = verify;
    this.home = home ?? mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
    this.ownHome = home === null;
    this.args = args;
    this.descriptors = descriptors;
    this.stderr = '';
  }

  // Resolves with the address once the program prints it.
  start() {
    // MEMORANT_E2E_DEVICE=tablet runs the program at tablet size.
    const device = process.env.MEMORANT_E2E_DEVICE ? ['--device', process.env.MEMORANT_E2E_DEVICE] : [];
    const args = ['--no-browser', '--no-display', '--port', '0', ...device, ...this.args];
    const command = this.descriptors ? 'sh' : program;
    const argv = this.descriptors ? ['-c', `ulimit -n ${this.descriptors} && exec "$0" "$@"`, program, ...args] : args;
    this.child = spawn(command, argv, {
      env: { ...process.env, MEMORANT_HOME: this.home, DISPLAY: '', WAYLAND_DISPLAY: '',
        ...(this.verify ? { MEMORANT_DISPLAY_VERIFY: '1' } : {}) },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    this.child.stderr.on('data', (chunk) => {
      this.stderr += chunk;
    });
    return new Promise((resolve, reject) => {
      let out = '';
      this.child.stdout.on('data', (chunk) => {
        out += chunk;
        const match = out.match(/(http:\/\/127\.0\.0\.1:\d+\/#[0-9a-f]+)/);
        if (match) {
          this.address = match[1];
          resolve(this.address);
        }
      });
      this.child.on('exit', (code, signal) => reject(new Error(`the program ended (${code ?? signal}) before its address:\n${this.stderr}`)));
    });
  }

  get port() {
    return Number(new URL(this.address).port);
  }

  get running() {
    return this.child.exitCode === null && this.child.signalCode === null;
  }

  // SIGINT (a quit saves); the program must end with 0.
  async quit() {
    this.child.kill('SIGINT');
    const { code, signal } = await this.exited;
    assert.equal(signal, null, this.stderr);
    assert.equal(code, 0, this.stderr);
    // The program compared every picture it drew in part with the whole one.
    assert.doesNotMatch(appLog(this), /drawn in part differs/);
  }

  close() {
    if (this.child && this.running) this.child.kill('SIGKILL');
    if (this.ownHome) rmSync(this.home, { recursive: true, force: true });
  }
}

export const browserArgs = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

// The program's log file (Library/Caches/<bundle>/Logs/Memorant.log).
export function appLog(run) {
  const caches = path.join(run.home, 'Library', 'Caches');
  try {
    for (const bundle of readdirSync(caches)) {
      try {
        return readFileSync(path.join(caches, bundle, 'Logs', 'Memorant.log'), 'utf8');
      } catch {
        // not this folder
      }
    }
  } catch {
    // no caches yet
  }
  return '';
}

export async function until(condition, what, ms = 15000, last = () => '') {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (await condition()) return;
  assert.fail(`waited in vain for ${what} ${last()}`);
}

// The window in a new tab, once it shows a frame; a record of what it sends
// on its live connection (window.sent).
export async function openWindow(browser, run) {
  const context = await browser.newContext({ viewport: { width: 500, height: 900 } });
  await context.addInitScript(() => {
    window.sent = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      try {
        window.sent.push(JSON.parse(data));
      } catch {
        // not JSON: not ours to record
      }
      return send.call(this, data);
    };
    document.addEventListener('display-frame', (event) => {
      window.webFrames = event.detail.webFrames;
    });
  });
  const page = await context.newPage();
  await page.goto(run.address);
  await page.locator('#screen[data-frames]').waitFor();
  return { context, page };
}

export const button = (page, name) => page.getByRole('button', { name, exact: true });

// Answers the storage question and opens the deck (the first row matching).
export async function openDeck(page, name, firstRow) {
  const later = button(page, 'Later');
  await later.click();
  await later.waitFor({ state: 'detached' });
  await page.getByRole('row', { name: new RegExp(`^${name}`) }).click();
  await page.getByRole('row', { name: firstRow }).waitFor();
}

// Writes a deck of "front | back" lines with the project's deck writer.
export function makeDeck(folder, file, lines) {
  const text = path.join(tmpdir(), `memorant-deck-${process.pid}.txt`);
  writeFileSync(text, lines.map(([front, back]) => `${front} | ${back}`).join('\n') + '\n');
  execFileSync(deckTool, [text, path.join(folder, file)]);
  rmSync(text);
}

// Another device's conflicting version of the cloud folder's deck `file`,
// saved on "Ana's iPad" with these lines, waiting beside the file as the
// cloud container keeps versions; returns the versions folder.
export function addConflictingVersion(cloud, file, lines) {
  const versions = path.join(cloud, `.${file}.versions`);
  mkdirSync(path.join(versions, 'THEIRS'), { recursive: true });
  makeDeck(path.join(versions, 'THEIRS'), file, lines);
  writeFileSync(path.join(versions, 'Info.plist'), `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>versions</key><array><dict>
<key>id</key><string>THEIRS</string><key>kind</key><string>conflict</string>
<key>resolved</key><false/><key>computer</key><string>Ana's iPad</string>
<key>date</key><date>2026-12-01T10:00:00Z</date>
</dict></array></dict></plist>
`);
  return versions;
}

// Whether the screen has settled, run in the page: the newest frame says
// nothing moves, and no frame changed more than a moving decoration for a
// quarter of a second. Once settled, what that frame's header reported of
// its drawing and layout (read in the same turn, so that a frame of a
// movement begun since is not taken for it).
export function settledOnScreen() {
  const screen = document.getElementById('screen');
  const now = performance.now();
  // (A decoration that moves for ever sends frames on a settled screen.)
  if (screen.dataset.settleFrames !== screen.dataset.changes) {
    screen.dataset.settleFrames = screen.dataset.changes;
    screen.dataset.settleSince = String(now);
    return false;
  }
  return !window.memorantAnimating && now - Number(screen.dataset.settleSince) >= 250 &&
    { mismatches: window.memorantRedrawMismatches ?? 0, faults: window.memorantLayoutFaults ?? [] };
}

// The processes below `pid` (all generations), read from /proc.
export function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone
    }
  }
  const all = [];
  const walk = (p) => {
    for (const child of children.get(p) ?? []) {
      all.push(child);
      walk(child);
    }
  };
  walk(pid);
  return all;
}

// Whether the process is a browser's renderer (false once it is gone).
export function isRenderer(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer');
  } catch {
    return false;
  }
}

// A deck of one card built with the project's deck writer; its page posts a
// pasteboard text as it loads.
export function cardDeck(home) {
  const text = path.join(home, 'Escape.txt');
  writeFileSync(text, 'Stay on this card <script>parent.postMessage({ kind: \'pasteboard\', text: \'planted\' }, \'*\');</script> | The answer\n');
  mkdirSync(path.join(home, 'Documents'), { recursive: true });
  execFileSync(deckTool, [text, path.join(home, 'Documents', 'Escape.flashcards')]);
}

// The texts of the card frames shown, and the index of the first that
// matches `pattern` (-1: none). A frame whose page never yields answers no
// evaluation: each is given a second.
export async function shownTexts(page, pattern) {
  const texts = [];
  const textOf = async (handle) => {
    const frame = await handle.contentFrame();
    const text = frame?.evaluate(() => document.body?.innerText ?? '').catch(() => '');
    return Promise.race([text, new Promise((resolve) => setTimeout(() => resolve(''), 1000))]);
  };
  for (const handle of await page.locator('#frames iframe[data-visible="true"]').elementHandles())
    texts.push((await textOf(handle)) ?? '');
  return { texts, found: texts.findIndex((text) => pattern.test(text)) };
}

// The card frame shown whose text matches `pattern`, once there is one.
export async function cardText(page, pattern, ms = 15000) {
  let shown = { texts: [], found: -1 };
  await until(async () => {
    shown = await shownTexts(page, pattern);
    return shown.found >= 0;
  }, `a frame that shows ${pattern}`, ms, () => `frames shown: ${JSON.stringify(shown.texts)}`);
  return page.locator('#frames iframe[data-visible="true"]').nth(shown.found);
}

// Run in the page: the documents of the card pages shown (null: none is).
export function shownPages() {
  const shown = [...document.querySelectorAll('#frames iframe[data-visible="true"]')].map((node) => node.src);
  return shown.length ? shown : null;
}

// Run in the page: whether the study screen has taken a rating given while
// the pages `before` showed. Its buttons go off until the next card has
// come, or the batch's summary comes; on a busy machine the page may turn
// within one picture, the buttons never drawn off, and a card page not
// shown before is what tells.
export function ratingTaken(before) {
  const off = '#elements button[aria-label="Easy"][aria-disabled="true"], #elements button[aria-label="Start Over"], ' +
    '#elements button[aria-label="Study More"]';
  if (document.querySelector(off)) return true;
  return [...document.querySelectorAll('#frames iframe[data-visible="true"]')].some((node) => !before.includes(node.src));
}

// Rates the card shown by `tap` (a function that taps or presses the
// rating) and waits until the study screen has taken it.
export async function rateShownCard(page, tap) {
  const before = await (await page.waitForFunction(shownPages)).jsonValue();
  await tap();
  await page.waitForFunction(ratingTaken, before, { polling: 50 });
}
