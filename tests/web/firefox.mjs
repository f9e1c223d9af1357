// Debian's firefox-esr for the browser tests, driven over WebDriver BiDi
// (playwright-core drives only a Firefox build of its own): started headless
// on a fresh profile, it opens a page, takes pointer, wheel and key input,
// runs script in the page or one of its frames, takes screenshots, and keeps
// what its pages logged as errors and the requests that failed.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { ProgramRun, output, settledOnScreen } from './program-run.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const deckInspect = process.env.MEMORANT_DECK_INSPECT ?? path.resolve(here, '../../build/deck_inspect');
const deckTool = process.env.MEMORANT_DECK_TOOL ?? path.resolve(here, '../../build/make_tutorial_deck');

export const firefoxProgram = process.env.FIREFOX ?? '/usr/bin/firefox-esr';

export class Firefox {
  // Errors the pages logged (console and script errors, policy violations)
  // and requests answered >= 400 or failed, as lines of text.
  errors = [];
  #socket = null;
  #nextId = 1;
  #waiting = new Map();

  // Starts the browser with a window of `width` x `height` CSS pixels.
  static async launch({ width = 500, height = 900 } = {}) {
    const browser = new Firefox();
    try {
      await browser.#open(width, height);
    } catch (error) {
      await browser.close();
      throw error;
    }
    return browser;
  }

  async #open(width, height) {
    await this.#start(width, height);
    await this.#send('session.new', { capabilities: {} });
    const { contexts } = await this.#send('browsingContext.getTree', { maxDepth: 0 });
    this.context = contexts[0].context;
    this.viewport = { width, height };
    // The window holds the page's viewport with its bars: input goes through
    // the window, and misses what lies outside it.
    const { clientWindows } = await this.#send('browser.getClientWindows', {});
    await this.#send('browser.setClientWindowState', {
      clientWindow: clientWindows[0].clientWindow, state: 'normal', width: width + 100, height: height + 300,
    });
    await this.#send('browsingContext.setViewport', { context: this.context, viewport: this.viewport });
    await this.#send('session.subscribe', {
      events: ['log.entryAdded', 'network.responseCompleted', 'network.fetchError'],
    });
  }

  async #start(width, height) {
    this.profile = mkdtempSync(path.join(tmpdir(), 'memorant-firefox-'));
    // Nothing the browser does on its own (updates, studies, reports) may
    // reach out or log: the remote agent's own recommended preferences add the rest.
    writeFileSync(path.join(this.profile, 'user.js'), [
      'user_pref("app.update.disabledForTesting", true);',
      'user_pref("browser.shell.checkDefaultBrowser", false);',
      'user_pref("datareporting.policy.dataSubmissionEnabled", false);',
      'user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);',
      'user_pref("browser.startup.page", 0);',
      // Input goes through the browser's window, as a person's does, so that
      // it reaches the card pages' frames and moves the focus into them.
      'user_pref("remote.events.async.mouse.enabled", true);',
      'user_pref("remote.events.async.wheel.enabled", true);',
    ].join('\n'));
    // The headless screen is as large as the window will be.
    this.child = spawn(firefoxProgram, ['--headless', '--no-remote', '--remote-debugging-port=0', '--profile', this.profile, 'about:blank'], {
      env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1', MOZ_HEADLESS_WIDTH: String(width + 100), MOZ_HEADLESS_HEIGHT: String(height + 300) },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
    let stderr = '';
    const address = await new Promise((resolve, reject) => {
      this.child.stderr.on('data', (chunk) => {
        stderr += chunk;
        const match = stderr.match(/WebDriver BiDi listening on (ws:\/\/\S+)/);
        if (match) resolve(match[1]);
      });
      this.child.on('exit', (code) => reject(new Error(`firefox ended (${code}) before it listened:\n${stderr}`)));
      setTimeout(() => reject(new Error(`firefox did not listen within 60 s:\n${stderr}`)), 60000).unref();
    });
    this.#socket = new WebSocket(`${address}/session`);
    this.#socket.on('message', (data) => this.#received(JSON.parse(data)));
    this.#socket.on('close', () => {
      for (const { reject } of this.#waiting.values()) reject(new Error('the browser closed its connection'));
      this.#waiting.clear();
    });
    await new Promise((resolve, reject) => {
      this.#socket.once('open', resolve);
      this.#socket.once('error', reject);
    });
  }

  #received(message) {
    if (message.id !== undefined) {
      const call = this.#waiting.get(message.id);
      this.#waiting.delete(message.id);
      if (message.type === 'error') call?.reject(new Error(`${message.error}: ${message.message}`));
      else call?.resolve(message.result);
      return;
    }
    const { method, params } = message;
    if (method === 'log.entryAdded' && params.level === 'error') this.errors.push(`${params.source?.context ?? ''} ${params.text}`);
    else if (method === 'network.responseCompleted' && params.response.status >= 400)
      this.errors.push(`${params.response.status} ${params.request.url}`);
    else if (method === 'network.fetchError') this.errors.push(`${params.errorText} ${params.request.url}`);
  }

  #send(method, params) {
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      this.#waiting.set(id, { resolve, reject });
      this.#socket.send(JSON.stringify({ id, method, params }));
    });
  }

  // Runs before any script of every document the browser opens, frames included.
  addInitScript(fn) {
    return this.#send('script.addPreloadScript', { functionDeclaration: String(fn) });
  }

  async goto(url) {
    await this.#send('browsingContext.navigate', { context: this.context, url, wait: 'complete' });
    // The window has the system's focus, as the one a person uses.
    await this.#send('browsingContext.activate', { context: this.context });
  }

  async reload() {
    await this.#send('browsingContext.reload', { context: this.context, wait: 'complete' });
  }

  // Opens a new tab of the same viewport, which the calls after drive; the
  // tab before stays open unless `closing` (closed once the new one is
  // there: the window goes with its last tab).
  async openTab({ closing = false } = {}) {
    const before = this.context;
    ({ context: this.context } = await this.#send('browsingContext.create', { type: 'tab' }));
    await this.#send('browsingContext.setViewport', { context: this.context, viewport: this.viewport });
    if (closing) await this.#send('browsingContext.close', { context: before });
  }

  // Kills the browser's processes for web pages, the one of this tab among
  // them (no command of BiDi ends one, nor tells which it is): they are the
  // browser's own descendants started "-isForBrowser" (those its fork
  // server starts show their arguments as one line).
  killPageProcesses() {
    const parents = new Map();
    for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      } catch {
        // (The process ended meanwhile.)
      }
    }
    const ours = (pid) => pid === this.child.pid || (parents.has(pid) && pid > 1 && ours(parents.get(pid)));
    const killed = [...parents.keys()].filter((pid) => pid !== this.child.pid && ours(pid)).filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/).includes('-isForBrowser');
      } catch {
        return false;
      }
    });
    for (const pid of killed) process.kill(pid, 'SIGKILL');
    assert.ok(killed.length, 'the browser has processes for its pages');
  }

  // The value of fn(...args) run in the page (or in the frame `context`),
  // awaited, as JSON carries it; `userActivation` runs it as right after
  // the user's input (what writing the clipboard asks for).
  async evaluate(fn, args = [], context = this.context, { userActivation = false } = {}) {
    const result = await this.#send('script.evaluate', {
      expression: `(async () => JSON.stringify(await (${fn})(...${JSON.stringify(args)})) ?? 'null')()`,
      target: { context },
      awaitPromise: true,
      resultOwnership: 'none',
      userActivation,
    });
    if (result.type === 'exception') throw new Error(`the page's script failed: ${result.exceptionDetails.text}`);
    return JSON.parse(result.result.value);
  }

  // The frames of the page, nested ones included: [{context, url}].
  async frames() {
    const { contexts } = await this.#send('browsingContext.getTree', { root: this.context });
    const all = [];
    const walk = (list) => {
      for (const item of list) {
        all.push({ context: item.context, url: item.url });
        walk(item.children ?? []);
      }
    };
    walk(contexts[0].children ?? []);
    return all;
  }

  // Waits until fn(...args) in the page (or the frame `context`) gives a
  // truthy value, and returns it (a page that is loading gives none).
  async until(fn, args, what, ms = 30000, context = this.context) {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
      const value = await this.evaluate(fn, args, context).catch(() => null);
      if (value) return value;
    }
    assert.fail(`waited in vain in Firefox for ${what}`);
  }

  #pointer(actions) {
    return this.#send('input.performActions', {
      context: this.context,
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
    });
  }

  async click(x, y) {
    await this.#pointer([
      { type: 'pointerMove', x: Math.round(x), y: Math.round(y) },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ]);
  }

  // Two clicks at (x, y) in quick succession, as a double click.
  async doubleClick(x, y) {
    const click = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
    await this.#pointer([{ type: 'pointerMove', x: Math.round(x), y: Math.round(y) }, ...click, ...click]);
  }

  // A turn of the wheel at (x, y) by (dx, dy) CSS pixels.
  async wheel(x, y, dx, dy) {
    await this.#send('input.performActions', {
      context: this.context,
      actions: [{ type: 'wheel', id: 'wheel', actions: [{ type: 'scroll', x: Math.round(x), y: Math.round(y), deltaX: dx, deltaY: dy }] }],
    });
  }

  // Types the text, key by key (WebDriver's key values: "\uE010" is End),
  // into the page or the frame `context` that has the focus.
  async type(text, context = this.context) {
    const actions = [];
    for (const key of text) actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
    await this.#send('input.performActions', { context, actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  // Presses the keys together and lets them go ("\uE009" is Control), in
  // the page or the frame `context` that has the focus.
  async chord(keys, context = this.context) {
    const actions = [...keys.map((value) => ({ type: 'keyDown', value })), ...[...keys].reverse().map((value) => ({ type: 'keyUp', value }))];
    await this.#send('input.performActions', { context, actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  // A PNG of the rectangle {x, y, width, height} of the page.
  // (Firefox now and then fails a capture with no reason given, "Unable to
  // capture screenshot: ", on a loaded machine: it is asked again.)
  async screenshot(file, clip) {
    for (let attempt = 1; ; attempt++) {
      try {
        const { data } = await this.#send('browsingContext.captureScreenshot', {
          context: this.context,
          clip: { type: 'box', ...clip },
        });
        writeFileSync(file, Buffer.from(data, 'base64'));
        return;
      } catch (error) {
        if (attempt >= 5 || !/Unable to capture screenshot/.test(error.message)) throw error;
        await sleep(200 * attempt);
      }
    }
  }

  async close() {
    if (this.#socket?.readyState === WebSocket.OPEN) {
      await Promise.race([this.#send('browser.close', {}).catch(() => {}), sleep(5000)]);
      this.#socket.close();
    }
    if (this.child && this.child.exitCode === null && this.child.signalCode === null) {
      const ended = await Promise.race([this.exited.then(() => true), sleep(10000).then(() => false)]);
      if (!ended) this.child.kill('SIGKILL');
    }
    if (this.profile) rmSync(this.profile, { recursive: true, force: true });
  }
}

// Finds the elements of the screen's accessible layer by role and name (the
// role "text" finds labels by their text) in the page: a name given as
// {text} matches exactly, as {source, flags} anywhere; it returns the
// topmost match's middle, name and state, or null.
function findOnScreen(role, name) {
  const matches = (text) => (name.text !== undefined ? text === name.text : new RegExp(name.source, name.flags).test(text));
  const found = Array.from(document.querySelectorAll('#elements [data-index]')).filter((node) => {
    const tag = node.tagName;
    const nodeRole = tag === 'BUTTON' ? 'button' : tag === 'SPAN' || /^H\d$/.test(tag) ? 'text' : node.getAttribute('role');
    const label = role === 'text' ? node.textContent : (node.getAttribute('aria-label') ?? '');
    return nodeRole === role && matches(label);
  });
  const node = found.at(-1);
  if (!node) return null;
  const rect = node.getBoundingClientRect();
  return {
    x: rect.left + rect.width / 2,
    y: rect.top + rect.height / 2,
    top: Number.parseFloat(node.style.top),
    name: node.getAttribute('aria-label') ?? node.textContent,
    disabled: node.getAttribute('aria-disabled') === 'true',
  };
}

const nameArgument = (name) => (typeof name === 'string' ? { text: name } : { source: name.source, flags: name.flags });

// A run of the real program on a fresh home with its window in Firefox, for
// the end-to-end tests: the steps Session takes in Chromium, by role and
// accessible name through BiDi.
export class FirefoxSession {
  constructor(prefix, { home = null } = {}) {
    this.prefix = prefix;
    this.run = new ProgramRun({ home });
  }

  get home() {
    return this.run.home;
  }

  async start() {
    mkdirSync(output, { recursive: true });
    this.address = await this.run.start();
    const tablet = process.env.MEMORANT_E2E_DEVICE === 'tablet';
    this.browser = await Firefox.launch(tablet ? { width: 1000, height: 1300 } : { width: 500, height: 900 });
    await this.browser.addInitScript(() => {
      document.addEventListener('display-frame', (event) => {
        window.memorantAnimating = event.detail.animating === true;
      });
    });
    await this.browser.goto(this.address);
    await this.browser.until(() => document.getElementById('screen').dataset.frames, [], 'a first frame');
    return this;
  }

  // The topmost element of the role and name once it shows (see findOnScreen).
  async waitFor(role, name, { enabled = false } = {}) {
    return this.browser.until(
      `(role, name, enabled) => { const found = (${findOnScreen})(role, name); return found && !(enabled && found.disabled) ? found : null; }`,
      [role, nameArgument(name), enabled],
      `${role} "${name}"`,
    );
  }

  async count(role, name) {
    return (await this.browser.evaluate(findOnScreen, [role, nameArgument(name)])) ? 1 : 0;
  }

  async gone(role, name) {
    await this.browser.until(`(role, name) => !(${findOnScreen})(role, name)`, [role, nameArgument(name)], `${role} "${name}" to go`);
  }

  async settle() {
    await this.browser.until(settledOnScreen, [], 'the screen to settle');
  }

  // Taps the element (an enabled one) once the screen has settled.
  async tap(role, name) {
    await this.waitFor(role, name, { enabled: true });
    await this.settle();
    const { x, y } = await this.waitFor(role, name, { enabled: true });
    await this.browser.click(x, y);
  }

  tapButton(name) {
    return this.tap('button', name);
  }

  // The frame of the page whose document has an element for the selector.
  async frameWith(selector) {
    let found = null;
    for (const end = Date.now() + 30000; !found && Date.now() < end; await sleep(100))
      for (const frame of await this.browser.frames())
        if (await this.browser.evaluate((s) => !!document.querySelector(s), [selector], frame.context).catch(() => false))
          found = frame;
    assert.ok(found, `a frame shows ${selector}`);
    return found;
  }

  // Taps into the field of the card editor's page, waits for its focus and
  // puts the caret at the end of its text.
  async editField(id) {
    await this.settle();
    const frame = await this.frameWith(`#${id}[contenteditable="true"]`);
    const inFrame = await this.browser.evaluate((id) => {
      const rect = document.getElementById(id).getBoundingClientRect();
      return { x: rect.left + Math.min(rect.width - 4, 40), y: rect.top + rect.height / 2, href: location.href };
    }, [id], frame.context);
    // The editor slides in: tap its page only where it has come to rest.
    const boxOf = () => this.browser.evaluate((href) => {
      const iframe = Array.from(document.querySelectorAll('#frames iframe')).find((node) => node.src === href);
      const rect = iframe.getBoundingClientRect();
      return { x: rect.left, y: rect.top };
    }, [inFrame.href]);
    let frameBox = await boxOf();
    for (let i = 0; ; i++) {
      await this.settle();
      const again = await boxOf();
      if (again.x === frameBox.x && again.y === frameBox.y) break;
      assert.ok(i < 50, `the page of #${id} comes to rest`);
      frameBox = again;
    }
    await this.browser.click(frameBox.x + inFrame.x, frameBox.y + inFrame.y);
    const focused = () => this.browser.evaluate((id) => document.activeElement?.id === id, [id], frame.context).catch(() => false);
    for (let i = 0; !(await focused()); i++) {
      assert.ok(i < 300, `the focus in #${id}`);
      await sleep(100);
    }
    // The caret goes to the end of the text, as in Chromium.
    await this.browser.chord(['\uE009', '\uE010'], frame.context);
    return frame;
  }

  async save(step) {
    const box = await this.browser.evaluate(() => {
      const rect = document.getElementById('screen').getBoundingClientRect();
      return { x: rect.left, y: rect.top, width: rect.width, height: rect.height };
    });
    await this.browser.screenshot(path.join(output, `${this.prefix}-${step}.png`), box);
  }

  quit() {
    return this.run.quit();
  }

  decks() {
    return JSON.parse(execFileSync(deckInspect, [path.join(this.home, 'Documents')], { encoding: 'utf8' }));
  }

  async close() {
    await this.browser?.close();
    this.run.close();
  }
}

// What the tests in Chromium and in Firefox share.

// A deck of 40 cards ("Word 01" to "Word 40"), long enough to scroll, put in
// the home's Documents with the project's deck writer.
export function wordsDeck(home) {
  const text = path.join(home, 'Words.txt');
  const lines = Array.from({ length: 40 }, (_, i) => `Word ${String(i + 1).padStart(2, '0')} | meaning ${i + 1}\n`);
  writeFileSync(text, lines.join(''));
  mkdirSync(path.join(home, 'Documents'), { recursive: true });
  execFileSync(deckTool, [text, path.join(home, 'Documents', 'Words.flashcards')]);
}

// One notch of a mouse wheel as each browser reports it, and how far it
// scrolls the screen (points): the same in both.
export const notches = {
  Chromium: { deltaMode: 0, deltaY: 120 },
  Firefox: { deltaMode: 1, deltaY: 6 },
};
export const notchPoints = 120;

// Dispatches a notch in the page, as its browser's own wheel event would come, at (x, y).
export function turnNotch({ x, y, notch }) {
  const target = document.elementFromPoint(x, y);
  target.dispatchEvent(new WheelEvent('wheel', { ...notch, clientX: x, clientY: y, bubbles: true, cancelable: true }));
}

// The number of images the document shows, loaded, if it is the card
// editor's page (`inEditor`) or if it is not.
export function imagesShown(inEditor) {
  if (Boolean(document.getElementById('top-editor')) !== inEditor) return 0;
  return Array.from(document.images).filter((image) => image.complete && image.naturalWidth > 0).length;
}

// A 96 x 64 red PNG for the user's pictures folder.
export const redPNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAGAAAABACAIAAABqVuVZAAAAaUlEQVR42u3QMQ0AAAgDsEmafzVIwQE3R5MqaKblEAWCBAkSJEiQIEEIEiRIkCBBggQhSJAgQYIECRKEIEGCBAkSJEiQIAQJEiRIkCBBghAkSJAgQYIECUKQIEGCBAkSJEgQggQJEvTPAk0wAcMX/JioAAAAAElFTkSuQmCC',
  'base64');
