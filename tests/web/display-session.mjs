// A run of the real Memorant binary on a fresh $MEMORANT_HOME with its
// browser screen open in headless Chromium, for the end-to-end tests: start
// it, find controls by role and accessible name, tap and swipe through the
// page, save the screens visited, quit, and read the decks it left on disk
// with the project's own reader (deck_inspect).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { axeViolations } from './axe-check.mjs';
import { appLog, rateShownCard, settledOnScreen } from './program-run.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const program = process.env.MEMORANT_PROGRAM ?? path.resolve(here, '../../build/Memorant');
const deckInspect = process.env.MEMORANT_DECK_INSPECT ?? path.resolve(here, '../../build/deck_inspect');
export const output = process.env.MEMORANT_E2E_OUTPUT ?? path.resolve(here, '../../build/tests/e2e-screens');

// How long a step may take before a wait fails (the program under the
// sanitizers is slow).
const stepTimeout = 30000;

const deckTool = process.env.MEMORANT_DECK_TOOL ?? path.resolve(here, '../../build/make_tutorial_deck');

// A fresh home whose Documents holds the deck `name` of `count` cards,
// "Question n | Answer n" in their order.
export function homeWithNumberedDeck(name, count) {
  const home = mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
  mkdirSync(path.join(home, 'Documents'));
  const source = path.join(home, `${name}.txt`);
  writeFileSync(source, `${Array.from({ length: count }, (_, i) => `Question ${i + 1} | Answer ${i + 1}`).join('\n')}\n`);
  execFileSync(deckTool, [source, path.join(home, 'Documents', `${name}.flashcards`)]);
  return home;
}

export class Session {
  // `prefix` names the saved screens of this session ("<prefix>-<step>.png").
  constructor(prefix) {
    this.prefix = prefix;
    this.stdout = '';
    this.stderr = '';
    this.layoutFaultShots = 0;
  }

  // Starts the program (on this session's home, a fresh one the first time)
  // and opens its address in a new browser; resolves once the page shows a
  // frame.
  async start() {
    mkdirSync(output, { recursive: true });
    this.home ??= mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
    this.userDataDir ??= mkdtempSync(path.join(tmpdir(), 'memorant-chromium-'));
    this.address = await this.#startProgram();
    this.context ??= await chromium.launchPersistentContext(this.userDataDir, {
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      viewport: process.env.MEMORANT_E2E_DEVICE === 'tablet' ? { width: 1000, height: 1300 } : { width: 500, height: 900 },
      // The display's pixels a CSS pixel: the program draws with as many a point.
      deviceScaleFactor: Number(process.env.MEMORANT_E2E_DENSITY ?? 1),
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    this.context.setDefaultTimeout(stepTimeout);
    this.page = this.context.pages()[0] ?? (await this.context.newPage());
    // The program checks the layout of every frame it sends (see #startProgram);
    // the page keeps what the newest frame's header says.
    if (!this.watchingLayout) {
      await this.context.addInitScript(() => {
        document.addEventListener('display-frame', (event) => {
          window.memorantLayoutFaults = event.detail.layoutFaults ?? [];
          window.memorantRedrawMismatches = event.detail.redrawMismatches ?? 0;
          window.memorantAnimating = event.detail.animating === true;
          // The page names each lift of a finger it sends; a frame, the last
          // one the program answered (see liftsAnswered).
          if (typeof event.detail.webFrames?.tap === 'string') window.memorantAnsweredLift = event.detail.webFrames.tap;
        });
        document.addEventListener('display-tap', (event) => {
          window.memorantLastLift = event.detail;
        });
      });
      this.watchingLayout = true;
      // A test may listen to the browser before the window first loads.
      this.beforeLoad?.(this.context);
    }
    await this.page.goto(this.address);
    await this.page.locator('#screen[data-frames]').waitFor();
    // The picture comes with as many pixels a point as the display has.
    await this.page.waitForFunction(() => {
      const picture = document.getElementById('picture');
      const shown = document.getElementById('screen').getBoundingClientRect().width;
      return picture.width === Math.ceil(shown * window.devicePixelRatio);
    });
    return this;
  }

  #startProgram() {
    // MEMORANT_E2E_DEVICE=tablet runs the program at tablet size.
    const device = process.env.MEMORANT_E2E_DEVICE ? ['--device', process.env.MEMORANT_E2E_DEVICE] : [];
    this.child = spawn(program, ['--no-browser', '--no-display', '--port', '0', ...device], {
      env: { ...process.env, MEMORANT_HOME: this.home, DISPLAY: '', WAYLAND_DISPLAY: '', MEMORANT_DISPLAY_CHECK_LAYOUT: '1',
        MEMORANT_DISPLAY_VERIFY: '1' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const child = this.child;
    this.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    child.stderr.on('data', (chunk) => {
      this.stderr += chunk;
    });
    return new Promise((resolve, reject) => {
      child.stdout.on('data', (chunk) => {
        this.stdout += chunk;
        const match = this.stdout.match(/(http:\/\/127\.0\.0\.1:\d+\/#[0-9a-f]+)/);
        if (match) resolve(match[1]);
      });
      child.on('exit', (code) => reject(new Error(`the program ended (${code}) before its address:\n${this.stderr}`)));
    });
  }

  // The port and token of the address the program printed.
  get port() {
    return Number(new URL(this.address).port);
  }

  get token() {
    return new URL(this.address).hash.slice(1);
  }

  // Elements of the screen by role and accessible name (a string matches
  // exactly, a RegExp anywhere).
  find(role, name) {
    return this.page.getByRole(role, { name, exact: typeof name === 'string' });
  }

  // A label's text on the screen.
  text(name) {
    return this.page.locator('#elements').getByText(name, { exact: typeof name === 'string' });
  }

  button(name) {
    return this.find('button', name);
  }

  row(name) {
    return this.find('row', name);
  }

  // Waits until `check` (an async function) holds of what the screen shows:
  // it is asked now and again each time a new frame has been drawn; fails
  // with `what` when no frame makes it hold within `ms`.
  async untilShown(check, what, ms = 15000) {
    const end = Date.now() + ms;
    for (;;) {
      const drawn = await this.frames();
      if (await check()) return;
      const left = end - Date.now();
      if (left <= 0) assert.fail(`the screen never showed ${what}`);
      await this.page.waitForFunction((n) => Number(document.getElementById('screen').dataset.frames) > n, drawn,
        { timeout: left }).catch(() => {});
    }
  }

  // Waits until the screen has settled: the newest frame says that nothing
  // moves on its own (no animation, no screen coming or going, no work queued
  // that may change it: the program knows, and sends one more frame when the
  // last movement ends), and no new
  // frame came for a quarter of a second (the app may not take taps while a
  // screen comes or goes). How long frames take to come does not matter: on a
  // slow machine a frame in the middle of a push may stand for seconds, but
  // it says it moves. A settled screen must look right: the test fails when
  // its frame names layout faults (texts that overlap or are cut).
  async settle() {
    const settled = await this.page.waitForFunction(settledOnScreen, null, { polling: 50 });
    const { mismatches, faults } = await settled.jsonValue();
    await settled.dispose();
    // Every picture drawn in part is compared with the whole one (see #startProgram).
    if (mismatches) {
      const shot = `${this.prefix}-redraw-mismatch.png`;
      await this.page.locator('#screen').screenshot({ path: path.join(output, shot) });
      assert.fail(`a picture drawn in part differed from the whole one (${shot}):\n` +
        this.log().split('\n').filter((line) => line.includes('drawn in part')).join('\n'));
    }
    if (faults.length) {
      const shot = `${this.prefix}-layout-fault-${++this.layoutFaultShots}.png`;
      await this.page.locator('#screen').screenshot({ path: path.join(output, shot) });
      assert.fail(`the screen (${shot}) shows layout faults:\n  ${faults.join('\n  ')}\n` +
        `on it:\n  ${(await this.names()).join('\n  ')}`);
    }
  }

  // Taps the topmost of several matches (a later element lies over an
  // earlier one) once the screen has settled.
  async tap(locator) {
    await locator.last().waitFor();
    await this.settle();
    await locator.last().click();
  }

  // Taps the text field and types into the page's text input once it lies
  // over the field being edited.
  async typeInto(locator, text) {
    await this.tap(locator);
    await this.page.locator('#typing:focus').waitFor();
    await this.settle();
    await this.page.keyboard.type(text);
  }

  // The page of the card editor (or another web page of the app): the frame
  // shown last, over the others.
  webPage() {
    return this.page.frameLocator('#frames iframe[data-visible="true"]').last();
  }

  // Makes a deck with the new-deck dialog; it opens with its first card in
  // the editor.
  async newDeck(title) {
    await this.tapButton('Add');
    await this.tapButton('Create Deck');
    await this.typeInto(this.find('textbox', 'Title'), title);
    await this.tapButton('Create');
    await this.gone(this.find('textbox', 'Title'));
    await this.webPage().locator('#top-editor[contenteditable="true"]').waitFor();
  }

  // Taps into a field of the card editor's page once it is editable and waits
  // until the browser's focus is in it, with the caret at its end.
  async editField(id) {
    const field = this.webPage().locator(`#${id}[contenteditable="true"]`);
    await field.waitFor();
    await this.settle();
    await field.click();
    await this.webPage().locator(`#${id}:focus`).waitFor();
    await this.page.keyboard.press('Control+End');
  }

  // Rates the card shown (by a tap on the rating's button, or as `tap`
  // does) and waits until the study screen has taken it.
  async rate(rating, tap = () => this.tapButton(rating)) {
    await rateShownCard(this.page, tap);
  }

  // Waits until the button is enabled (the app may turn touches away while
  // it animates) and taps it.
  async tapButton(name) {
    const enabled = this.button(name).and(this.page.locator(':not([aria-disabled="true"])'));
    await this.tap(enabled);
  }

  // The number of frames the page has drawn.
  // Waits until the program has answered every lift of a finger (a tap, the
  // end of a drag, a key that taps) the page sent: on a busy machine the
  // screen may look settled, the last frame drawn before the program has
  // had it.
  async liftsAnswered() {
    await this.page.waitForFunction(() => !window.memorantLastLift || window.memorantAnsweredLift === window.memorantLastLift);
  }

  async frames() {
    return Number(await this.page.locator('#screen').getAttribute('data-frames'));
  }

  // Taps the button once it is enabled and waits for the program to answer
  // that very tap (the frame that shows what it did), so that a next tap
  // meets what this one did. (A frame drawn after the tap need not be its
  // answer: on a busy machine frames of what came before it still come.)
  async tapAndWait(name) {
    const before = await this.page.evaluate(() => window.memorantLastLift ?? null);
    await this.tapButton(name);
    await this.page.waitForFunction((lift) => window.memorantLastLift !== lift, before);
    await this.liftsAnswered();
  }

  // Waits until the element is gone from the screen.
  async gone(locator) {
    await locator.last().waitFor({ state: 'detached' });
  }

  // A drag in the page from the element's middle (or from `fromX` of its
  // width): pointer down, moves by (dx, dy) page pixels, up.
  async drag(locator, dx, dy = 0, { fromX = 0.5 } = {}) {
    // On the screen that has settled: a screen still coming (a deck closing
    // to the library) may show the element only once it is there.
    let box = null;
    for (const end = Date.now() + 15000; !box && Date.now() < end; ) {
      await locator.last().waitFor({ state: 'visible', timeout: Math.max(1, end - Date.now()) }).catch(() => {});
      await this.settle();
      box = await locator.last().boundingBox({ timeout: 1000 }).catch(() => null);
    }
    assert.ok(box, 'the element to drag from is on screen');
    const x = box.x + box.width * fromX;
    const y = box.y + box.height / 2;
    const { mouse } = this.page;
    await mouse.move(x, y);
    await mouse.down();
    await mouse.move(x + dx, y + dy, { steps: 8 });
    await mouse.up();
  }

  // Once the screen has settled, axe-core finds no violation on it; on a
  // finding, the screen is saved as "<prefix>-axe-<step>.png".
  async assertAccessible(step) {
    await this.settle();
    const violations = await axeViolations(this.page);
    if (violations.length === 0) return;
    await this.save(`axe-${step}`);
    assert.fail(`axe-core finds on the screen (${step}):\n  ${violations.join('\n  ')}`);
  }

  // Saves the screen as "<prefix>-<step>.png" in the output folder.
  // Every screen a walk saves is checked with axe-core: the test fails on a
  // violation.
  async save(step) {
    await this.page.locator('#screen').screenshot({ path: path.join(output, `${this.prefix}-${step}.png`) });
    const violations = await axeViolations(this.page);
    if (violations.length)
      assert.fail(`axe-core finds on the screen ${this.prefix}-${step}:\n  ${violations.join('\n  ')}`);
  }

  // The names of the elements on screen, for failure messages.
  async names() {
    return this.page.locator('#elements [data-index]').evaluateAll((nodes) =>
      nodes.map((node) => `${node.getAttribute('role') ?? node.tagName.toLowerCase()}: ${node.getAttribute('aria-label') ?? node.textContent}`));
  }

  // SIGINT (a quit saves); the program must end with 0.
  async quit() {
    this.child.kill('SIGINT');
    const { code, signal } = await this.exited;
    assert.equal(signal, null, this.stderr);
    assert.equal(code, 0, this.stderr);
    // The program compared every picture it drew in part with the whole one.
    assert.doesNotMatch(this.log(), /drawn in part differs/);
  }

  // The program's log file (its standard error goes there).
  log() {
    return appLog(this);
  }

  // The decks in Documents as the project's reader finds them: file name to
  // {title, cards: [{top, bottom, forward, reverse}]}.
  decks() {
    return JSON.parse(execFileSync(deckInspect, [path.join(this.home, 'Documents')], { encoding: 'utf8' }));
  }

  async close() {
    await this.context?.close();
    if (this.child && this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
    if (this.userDataDir) rmSync(this.userDataDir, { recursive: true, force: true });
    if (this.home) rmSync(this.home, { recursive: true, force: true });
  }
}

// Starts a session (on `home` when given, else a fresh one) and answers the
// storage question ("Later": decks stay in Documents), leaving the library
// on screen with the row `row` shown.
export async function startInLibrary(prefix, { home, row = /^Tutorial/ } = {}) {
  const session = new Session(prefix);
  if (home) session.home = home;
  await session.start();
  await session.tapButton('Later');
  await session.gone(session.button('Later'));
  await session.row(row).waitFor();
  return session;
}

// Starts a session in the tutorial's card list.
export async function startInTutorial(prefix) {
  const session = await startInLibrary(prefix);
  await session.tap(session.row(/^Tutorial/));
  await session.row(/What is a deck\?/).waitFor();
  return session;
}
