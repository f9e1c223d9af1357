// The browser window's speed, cost and memory, measured from outside: the
// real program (build/Memorant) on a fresh home per run, its window in
// headless Chromium (Debian's chromium, driven with playwright-core from
// tests/web/node_modules), each figure beside its floor measured in the
// same run, medians over repeats.
//
//   node bench/window_bench.mjs [--quick] [--ratings N] [--sizes 1000,200000]
//                               [--repeats N] [--idle SECONDS]
//                               [--only open,wheel,drag,study,list,topic,ratings,search,clear,delete,idle,library]
//                               [--density N] [--device phone|tablet] [--decks N]
//
// Needs the program and the deck tool built (`cmake --build build`) and
// `npm ci` run in tests/web. `--quick` makes three repeats instead of five,
// idle spans of 5 s instead of 10 s and leaves out the 20,000-card deck;
// `--repeats` and `--idle` set those two alone; `--ratings N` (default 50;
// the goal's is 500) is the number of ratings over which the browser's
// renderer processes and memory are followed; `--only` measures the named
// sections alone (`--only drag`: the held drags on the card list); `--sizes`
// chooses the decks; `--density N` gives the browser's display N pixels a
// CSS pixel (default 1), which the program draws the picture at (up to 2);
// `--device tablet` runs the program as on a tablet (its list and the card
// beside it) in a tablet's browser window (1000 by 1300 CSS pixels) in place
// of a phone's (500 by 900; MEMORANT_E2E_DEVICE is the default); `--decks N`
// (default 2,000) is the number of decks of the library scrolled
// (`--only library`: that scroll alone)
// (flat decks of "Question n | Answer n" cards, written with
// build/make_tutorial_deck into a temporary folder removed at the end). One
// program runs per deck, on a fresh home; the idle figures, the ratings and
// the floors of the idle CPU are taken in the run of the first deck.
// `--only` measures those parts alone (the storage question's "Later" is
// always measured). MEMORANT_PROGRAM, MEMORANT_DECK_TOOL and CHROMIUM name
// other binaries.
//
// What is measured, and its floor:
// - a tap (the storage question's "Later", open deck, back, study start,
//   flip, rate, study's "Done", each of the list's groupings, a card's
//   editor and back from it, a topic that holds every card of its deck (the
//   first time, when its cards are made, on its own) and back from it; the
//   first open of each run also on its own,
//   n=1, and a returning user's first open after the program started again
//   on a home where the deck was opened before): the pointer goes down, the screen settles (a pressed look is
//   drawn), and the time runs from the moment the page
//   sends the pointer's up over its connection until the page has drawn the
//   first frame after it (and done all it does with a frame: placed and
//   made the card pages it brings; for the deck's row, the row's selection
//   look as it starts to fade); for a push, a dismissal or a deck's opening
//   also until the first frame whose pixels change beyond the tapped element
//   ("first frame of motion": the pressed look undone, or the row's fading,
//   does not count); and the longest wait without a frame while the screen
//   moves (from the release to the first frame, and after each frame that
//   says something moves, until the screen is at rest). A wheel notch
//   from its message to the first frame drawn. Floor: a ping over the page's
//   own connection (sent through the page's own sending, answered by the
//   program's server), the median of five taken just before each repeat.
// - clearing the search field (its one letter deleted): from the page's edit
//   message until the first frame after it (the letter gone), and the
//   longest wait without a frame while the screen moves (the wait until the
//   first frame, and each wait after a frame that says something moves)
//   until the list is back at rest. Floor: the ping.
// - Delete Selected Cards of one card in the middle of the list's first
//   screen, confirmed: from the pointer's release on the sheet's button to
//   the first frame after it, and the longest wait without a frame while the
//   screen moves, until it is at rest (one try a deck: the deck shrinks).
//   Floor: the ping. Then a tap on "Add Card" (one try a deck).
// - a search keystroke from the page's edit message until the page has drawn
//   the frame that shows the whole result (the first frame whose accessible
//   elements are those the screen settles on); also the first keystroke
//   after opening the deck. Floor: the same query looked for by a plain loop
//   in this script over the plain texts of the same cards (made before the
//   timing; String.prototype.includes on each question and answer); the
//   ping goes to standard error.
// - the frame intervals while a pointer drags the card list upwards (a real
//   press and release, moves from the page's own timer every 16 ms for
//   1.5 s), counted from the first move to the release (a drag with no frame
//   counts as one interval of its whole length): their median and their 90th
//   percentile. Floor: the ping. The interval between the moves as the page
//   sent them (a page kept busy sends them later) and how far the list had
//   followed the finger by the release go to standard error.
// - the program's CPU (utime + stime from /proc/<pid>/stat) and the bytes
//   the page receives per second, at rest on the library and with a caret
//   blinking in the card list's search field. Floor of the CPU: the program
//   over the same span with no page connected; of the bytes with the caret:
//   the library at rest (the library's own floor is 0 B/s: nothing changes).
// - the browser's renderer processes and its memory (the sum of the PSS of
//   its processes) after N ratings while studying, and the most renderer
//   processes seen every ten ratings. Floor of the processes: those at the
//   start of studying, before the first rating; of the memory: the least the
//   browser held at any of the moments it was read (the start, every ten
//   ratings, the end), the memory the same study got by with (the start is
//   no floor: the browser may hold less later, as its collector runs).
// - the browser's memory (the sum of the PSS of its processes) while a
//   library of 2,000 one-card decks is scrolled by wheel notches of 400 px
//   from its top to its end (until ten more notches change no row shown):
//   at the top, the most read after each ten notches (the screen at rest),
//   at the end and 5 s after. Floor: the memory at the top,
//   what the same page held with the library's first screen. Measured once,
//   on its own program and page; the records this script keeps of the frames
//   drawn are cleared after each ten notches (they would grow with the
//   library). The same figures less the pages of files the processes map
//   (their code, shared with every other browser on the machine, so that
//   the sum comes and goes with those) go to standard error.
// - a deck's time from the tap on its row until the page shows its card list
//   ("card list shown": the first frame whose accessible elements hold its
//   first card) and until it shows it at rest. Floor: the ping.
// Each row says whether its floor was below its figure ("floor below":
// strictly below for times, at most for CPU, bytes, processes and memory;
// the CPU is counted in clock ticks, so within one tick over the span),
// the check of the floor; the machine is shared, so figures vary from run to
// run. Progress and each repeat's figures go to standard error, the table to
// standard output; the exit status is 1 when a step failed (the table then
// holds what was measured before).
//
// Not part of ctest: it times things, and tests never do.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const webTests = path.resolve(here, '../tests/web');
const { chromium } = createRequire(path.join(webTests, 'package.json'))('playwright-core');
const { ProgramRun, browserArgs, descendants, isRenderer } = await import(path.join(webTests, 'program-run.mjs'));
const deckTool = process.env.MEMORANT_DECK_TOOL ?? path.resolve(here, '../build/make_tutorial_deck');

// --- Arguments ---

const argv = process.argv.slice(2);
const quick = argv.includes('--quick');
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  return at >= 0 && argv[at + 1] ? argv[at + 1] : fallback;
};
const repeats = Number(option('--repeats', quick ? 3 : 5));
const ratings = Number(option('--ratings', 50));
const idleSeconds = Number(option('--idle', quick ? 5 : 10));
const sizes = option('--sizes', quick ? '1000,200000,1000000' : '1000,20000,200000,1000000')
  .split(',').map(Number).filter((n) => n > 0);
const sections = ['open', 'wheel', 'drag', 'study', 'list', 'topic', 'ratings', 'search', 'clear', 'delete', 'idle', 'library'];
const only = new Set(option('--only', sections.join(',')).split(','));
const measuring = (section) => only.has(section);
const density = Number(option('--density', 1));
const libraryDecks = Number(option('--decks', 2000));
const device = option('--device', process.env.MEMORANT_E2E_DEVICE ?? 'phone');
// The program runs at the device's size (ProgramRun passes it on).
if (device === 'tablet') process.env.MEMORANT_E2E_DEVICE = 'tablet';
else delete process.env.MEMORANT_E2E_DEVICE;
const viewport = device === 'tablet' ? { width: 1000, height: 1300 } : { width: 500, height: 900 };
const dragMs = 1500;
const moveEveryMs = 16;

// --- Figures ---

const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
// The value below which `share` of the values lie (nearest rank).
const percentile = (values, share) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(share * sorted.length) - 1))];
};

// what, value, floor (numbers), the unit, and how the floor is compared:
// '<' (a time the figure cannot beat) or '<=' (a count or memory it keeps to),
// and the resolution the figures are read with (the floor may lie above the
// figure by less than that).
const rows = [];
function report(what, values, floors, unit, compare = '<', resolution = 0) {
  const value = median(values);
  const floor = median(floors);
  rows.push({ what, value, floor, unit, compare, resolution, n: values.length });
  console.error(`  ${what}: ${format(value, unit)} (floor ${format(floor, unit)}, n=${values.length})`);
}

function format(value, unit) {
  if (!Number.isFinite(value)) return '-';
  if (unit === 'ms') return `${value.toFixed(value < 10 ? 2 : 1)} ms`;
  if (unit === '%') return `${value.toFixed(2)} %`;
  if (unit === 'B/s') return `${Math.round(value)} B/s`;
  if (unit === 'MB') return `${value.toFixed(0)} MB`;
  return `${value}${unit ? ` ${unit}` : ''}`;
}

function printTable() {
  const lines = [['what', 'value', 'floor', 'ratio', 'floor below']];
  for (const row of rows) {
    const ratio = Number.isFinite(row.value) && row.floor > 0 ? `${(row.value / row.floor).toFixed(1)}x` : '-';
    let check = '-';
    if (Number.isFinite(row.value) && Number.isFinite(row.floor))
      check = (row.compare === '<' ? row.floor < row.value : row.floor <= row.value + row.resolution) ? 'yes' : 'NO';
    lines.push([row.what, format(row.value, row.unit), format(row.floor, row.unit), ratio, check]);
  }
  const widths = lines[0].map((_, i) => Math.max(...lines.map((line) => line[i].length)));
  const text = lines.map((line) => line.map((cell, i) => (i === 0 ? cell.padEnd(widths[i]) : cell.padStart(widths[i]))).join('  '));
  text.splice(1, 0, widths.map((w) => '-'.repeat(w)).join('  '));
  console.log(text.join('\n'));
}

// --- The page's instruments ---

// Installed before the page's own scripts: the time of every input message
// the page sends, the time and header of every frame it draws, the bytes it
// receives and the pongs to its pings.
function instruments() {
  const bench = { sent: [], frames: [], bytes: 0, waiting: new Map() };
  window.bench = bench;
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    try {
      const message = JSON.parse(data);
      if (message.type !== 'ping') bench.sent.push({ t: performance.now(), type: message.type, phase: message.phase });
    } catch {
      // not ours
    }
    return send.call(this, data);
  };
  const Socket = WebSocket;
  window.WebSocket = class extends Socket {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        const now = performance.now();
        if (typeof event.data === 'string') {
          bench.bytes += event.data.length;
          try {
            const message = JSON.parse(event.data);
            if (message.type === 'pong') bench.waiting.get(message.id)?.(now);
          } catch {
            // not ours
          }
        } else {
          bench.bytes += event.data.byteLength;
        }
      });
    }
  };
  // A frame counts as drawn once the page's own listeners have handled it
  // (the card pages it places or makes): listened to after theirs.
  const record = (event) => {
    const { elements, animating, webFrames, full, parts, copies, scale, width, height } = event.detail;
    // The rectangles whose pixels the frame changed, in screen points.
    const changed = (full ? [{ x: 0, y: 0, width: width * scale, height: height * scale }] : [...(parts ?? []), ...(copies ?? [])])
      .map((r) => ({ x: r.x / scale, y: r.y / scale, width: r.width / scale, height: r.height / scale }));
    bench.screenWidth = width;
    bench.frames.push({ t: performance.now(), animating: animating === true, elements: JSON.stringify(elements),
      header: JSON.stringify([elements, animating === true, webFrames ?? null]), changed });
    if (bench.frames.length > 5000) bench.frames.splice(0, 1000);
  };
  document.addEventListener('DOMContentLoaded', () => document.addEventListener('display-frame', record));
  // Round trips of `count` pings sent as the page sends its input.
  bench.pings = async (count) => {
    const times = [];
    for (let i = 0; i < count; i++) {
      const id = `p${Math.random()}`;
      const answered = new Promise((resolve) => bench.waiting.set(id, resolve));
      const start = performance.now();
      document.dispatchEvent(new CustomEvent('display-send', { detail: { type: 'ping', id } }));
      const end = await Promise.race([answered, new Promise((resolve) => setTimeout(() => resolve(NaN), 5000))]);
      bench.waiting.delete(id);
      times.push(end - start);
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    return times;
  };
}

async function pings(page, count = 5) {
  return median(await page.evaluate((n) => window.bench.pings(n), count));
}

// Until the screen is at rest: the newest frame says nothing moves and no
// frame came for `quietMs`.
async function settle(page, quietMs = 250, timeout = 60000) {
  await page.waitForFunction((quiet) => {
    const { frames } = window.bench;
    const last = frames[frames.length - 1];
    return last && !last.animating && performance.now() - last.t >= quiet;
  }, quietMs, { polling: 50, timeout });
}

// Forgets what was sent and drawn, but the newest frame.
async function clearRecords(page) {
  await page.evaluate(() => {
    window.bench.sent = [];
    window.bench.frames = window.bench.frames.slice(-1).map((frame) => ({ ...frame, t: -Infinity }));
  });
}

// The time from the first input message that `kind` matches ("wheel",
// "edit", or "up" for a pointer's release) to the first frame drawn after it.
async function firstFrameAfterInput(page, kind, timeout = 120000) {
  return page.waitForFunction((which) => {
    const { sent, frames } = window.bench;
    const input = sent.find((m) => (which === 'up' ? m.type === 'pointer' && m.phase === 'up' : m.type === which));
    const frame = input && frames.find((f) => f.t > input.t);
    return frame ? frame.t - input.t : false;
  }, kind, { polling: 20, timeout }).then((handle) => handle.jsonValue());
}

// The longest wait without a frame while the screen moves, from the first
// input message that `kind` matches until the screen is at rest (the newest
// frame says nothing moves and no frame came for `quietMs`): the wait from
// the input to the first frame, and each wait after a frame that said
// something moves (a screen at rest may stand still as long as it likes).
async function longestGapAfterInput(page, kind, quietMs = 500, timeout = 120000) {
  return page.waitForFunction(([which, quiet]) => {
    const { sent, frames } = window.bench;
    const input = sent.find((m) => (which === 'up' ? m.type === 'pointer' && m.phase === 'up' : m.type === which));
    const last = frames[frames.length - 1];
    if (!input || !last || last.t < input.t || last.animating || performance.now() - last.t < quiet) return false;
    const after = frames.filter((f) => f.t > input.t);
    let longest = after[0].t - input.t;
    for (let k = 1; k < after.length; k++) if (after[k - 1].animating) longest = Math.max(longest, after[k].t - after[k - 1].t);
    return longest;
  }, [kind, quietMs], { polling: 20, timeout }).then((handle) => handle.jsonValue());
}

// The time from the pointer's release to the first frame that shows what
// the tap did: its header (accessible elements, whether it moves, the web
// frames) differs from the frame before the release, so a pressed look
// undone does not count. Null when the screen settled with no such frame.
async function firstAnswerAfterUp(page, tapped, timeout = 120000) {
  return page.waitForFunction((box) => {
    const { sent, frames } = window.bench;
    const input = sent.find((m) => m.type === 'pointer' && m.phase === 'up');
    if (!input) return false;
    const before = frames.filter((f) => f.t < input.t).pop();
    const answer = frames.find((f) => f.t > input.t && (!before || f.header !== before.header));
    // The first frame whose pixels change beyond the tapped element (with
    // a few points around it): its pressed look undone does not count.
    const screen = document.getElementById('screen').getBoundingClientRect();
    const k = window.bench.screenWidth / screen.width;
    const area = { x: (box.x - screen.left) * k - 4, y: (box.y - screen.top) * k - 4, width: box.width * k + 8, height: box.height * k + 8 };
    const beyond = (r) => r.x < area.x || r.y < area.y || r.x + r.width > area.x + area.width || r.y + r.height > area.y + area.height;
    const moving = frames.find((f) => f.t > input.t && f.changed.some(beyond));
    const last = frames[frames.length - 1];
    const rested = last && last.t > input.t && !last.animating && performance.now() - last.t > 500;
    if (!rested && !(answer && moving)) return false;
    return { answer: answer ? answer.t - input.t : null, motion: moving ? moving.t - input.t : null };
  }, tapped, { polling: 20, timeout }).then((handle) => handle.jsonValue());
}

// The time from the pointer's release to the first frame that shows the
// deck's card list (its first card among the accessible elements), or the
// first such frame at rest.
async function cardListAfterUp(page, atRest) {
  return page.waitForFunction((rest) => {
    const { sent, frames } = window.bench;
    const input = sent.find((m) => m.type === 'pointer' && m.phase === 'up');
    const frame = frames.find((f) => f.t > input.t && (!rest || !f.animating) && f.elements.includes('Question 0: '));
    return frame ? frame.t - input.t : false;
  }, atRest, { polling: 20, timeout: 120000 }).then((handle) => handle.jsonValue());
}

// A wheel notch measured: settle, floor, act, first frame.
async function measure(page, act, kind = 'wheel') {
  await settle(page);
  const floor = await pings(page);
  await clearRecords(page);
  await act();
  const value = await firstFrameAfterInput(page, kind);
  return { value, floor };
}

// A tap on the middle of the element (or at the point) measured from the
// finger's release: it goes down, the screen settles (a pressed look is
// drawn), and the time runs from the up to the first frame after it, which
// shows what the tap did.
async function tap(page, target) {
  let point = target;
  let box = { x: target.x, y: target.y, width: 1, height: 1 };
  if (typeof target.boundingBox === 'function') {
    // An element the newest frame replaced has no box: the next one has.
    box = null;
    for (let tries = 0; !box && tries < 100; tries++) {
      await target.waitFor();
      box = await target.boundingBox();
      if (!box) await sleep(50);
    }
    point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  }
  await settle(page);
  const floor = await pings(page);
  await page.mouse.move(point.x, point.y);
  await page.mouse.down();
  await settle(page, 150, 3000).catch(() => {});
  await clearRecords(page);
  await page.mouse.up();
  const value = await firstFrameAfterInput(page, 'up');
  const { answer, motion } = await firstAnswerAfterUp(page, box);
  const gap = await longestGapAfterInput(page, 'up');
  return { value, floor, answer, motion, gap };
}

function collect() {
  const values = [];
  const floors = [];
  return { values, floors, add({ value, floor }) { values.push(value); floors.push(floor); } };
}

// The end of a batch: its summary's buttons to go on.
const summary = '#elements button[aria-label="Start Over"], #elements button[aria-label="Study More"]';
// The rating buttons once the card has come, or the summary.
const ratingOrSummary = `#elements button[aria-label="Easy"]:not([aria-disabled="true"]), ${summary}`;
const button = (page, name) => page.getByRole('button', { name, exact: true });
const enabledButton = (page, name) => page.locator(`#elements button[aria-label="${name}"]:not([aria-disabled="true"])`).last();

// --- Processes ---

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;

function cpuTicks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]); // utime, stime
}

// One clock tick of CPU over `seconds`, in percent of one core: what the
// idle CPU is read to.
const cpuTick = (seconds) => 100 / ticksPerSecond / seconds;

// The program's CPU over `seconds` (percent of one core) and the bytes per
// second the page received meanwhile.
async function idle(run, page, seconds) {
  const startTicks = cpuTicks(run.child.pid);
  const startBytes = page ? await page.evaluate(() => window.bench.bytes) : 0;
  const started = performance.now();
  await sleep(seconds * 1000);
  const elapsed = (performance.now() - started) / 1000;
  const ticks = cpuTicks(run.child.pid) - startTicks;
  const bytes = page ? (await page.evaluate(() => window.bench.bytes)) - startBytes : 0;
  return { cpu: (100 * ticks) / ticksPerSecond / elapsed, bytesPerSecond: bytes / elapsed };
}

// The browser's renderer processes and the memory of all its processes (MB).
function browserProcesses(browserPid) {
  let renderers = 0;
  let kilobytes = 0;
  let fileKilobytes = 0;
  for (const pid of [browserPid, ...descendants(browserPid)]) {
    try {
      if (isRenderer(pid)) renderers++;
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);
      kilobytes += field('Pss');
      fileKilobytes += field('Pss_File');
    } catch {
      // gone
    }
  }
  return { renderers, megabytes: kilobytes / 1024, fileMegabytes: fileKilobytes / 1024 };
}

// --- Decks ---

const decksFolder = mkdtempSync(path.join(tmpdir(), 'memorant-window-bench-'));
const deckName = (size) => `Bench ${size}`;

const question = (i) => `Question ${i}: what is <b>this</b>? | Answer ${i} with a few more words`;
const topicName = 'Everything';

// A flat deck, or with `inTopic` one card and a topic that holds the rest.
function makeDeck(size, inTopic = false) {
  const file = path.join(decksFolder, `${deckName(size)}${inTopic ? ' topic' : ''}.flashcards`);
  const source = path.join(decksFolder, `${size}.txt`);
  const lines = inTopic ? ['Lead card | lead', `== ${topicName}`] : [];
  for (let i = 0; i < size; i++) lines.push(question(i));
  writeFileSync(source, `${lines.join('\n')}\n`);
  execFileSync(deckTool, [source, file]);
  rmSync(source);
  return file;
}

// The floor of a search keystroke: the same query looked for by a plain
// loop over the plain texts of the same cards (tags gone, lower-cased, made
// before the timing), each card's question and answer in turn; the median of
// three, in ms.
const plainTexts = new Map();
function scanFloor(size, query) {
  if (!plainTexts.has(size)) {
    const tops = [];
    const bottoms = [];
    for (let i = 0; i < size; i++) {
      const [top, bottom] = question(i).split(' | ').map((side) => side.replace(/<[^>]*>/g, '').toLowerCase());
      tops.push(top);
      bottoms.push(bottom);
    }
    plainTexts.set(size, { tops, bottoms });
  }
  const { tops, bottoms } = plainTexts.get(size);
  const folded = query.toLowerCase();
  const times = [];
  let count = 0;
  for (let run = 0; run < 3; run++) {
    const start = performance.now();
    const found = [];
    for (let i = 0; i < tops.length; i++) if (tops[i].includes(folded) || bottoms[i].includes(folded)) found.push(i);
    times.push(performance.now() - start);
    count = found.length;
  }
  console.error(`    floor scan for "${query}": ${count} cards`);
  return median(times);
}

// --- One run: the program with one deck ---

const measures = new Map();
const add = (what, unit, result, compare = '<', resolution = 0) => {
  if (result.answer !== undefined)
    console.error(`    ${what}: first frame ${result.value?.toFixed(1)} ms, header changed ${result.answer?.toFixed(1)} ms, ` +
      `first moving ${result.motion?.toFixed(1)} ms`);
  if (!measures.has(what)) measures.set(what, { unit, compare, resolution, ...collect() });
  measures.get(what).add(result);
};

// A tap's first changed frame; for a push or a dismissal also its first
// frame of motion (the first that changes pixels beyond what was tapped).
const addTap = (what, result, moves = false) => {
  add(what, 'ms', result);
  if (result.gap !== undefined) add(`${what}, longest wait while moving`, 'ms', { value: result.gap, floor: result.floor });
  if (moves) add(`${what}, first frame of motion`, 'ms', { value: result.motion ?? NaN, floor: result.floor });
};

function putDeckInHome(deck, home) {
  mkdirSync(path.join(home, 'Documents'), { recursive: true });
  execFileSync('cp', [deck, path.join(home, 'Documents')]);
}

// A browser context of the window's size and density, its pages instrumented.
async function windowContext(browser) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: density });
  context.setDefaultTimeout(120000);
  await context.addInitScript(instruments);
  return context;
}

// A page on the program's window, once the first frame is drawn.
async function windowPage(context, run) {
  const page = await context.newPage();
  await page.goto(run.address);
  await page.locator('#screen[data-frames]').waitFor();
  return page;
}

// The deck in the run's home, the program started, and the page of its
// window in a new browser context.
async function startWithDeck(browser, run, deck) {
  putDeckInHome(deck, run.home);
  await run.start();
  const context = await windowContext(browser);
  return { context, page: await windowPage(context, run) };
}

// One program run on a fresh home: `body(run, keep)` starts the program and
// opens its window, handing the window's browser context to `keep` (which
// gives it back); at the body's end the context is closed and the program
// quits. However it ends, the context, the program and its place among the
// runs stopped from outside go; `failed(context)` looks at a failure first.
async function inProgramRun(body, failed = async () => {}) {
  const run = new ProgramRun({ verify: false });
  running.add(run);
  let context = null;
  try {
    await body(run, (made) => (context = made));
    await context?.close();
    context = null;
    await run.quit();
  } catch (error) {
    await failed(context);
    throw error;
  } finally {
    await context?.close().catch(() => {});
    run.close();
    running.delete(run);
  }
}

async function runWithDeck(browser, deck, size, { first }) {
  const name = deckName(size);
  const label = size.toLocaleString('en-US');
  await inProgramRun(async (run, keep) => {
    const started = await startWithDeck(browser, run, deck);
    const context = keep(started.context);
    let page = started.page;

    console.error(`deck of ${label} cards`);
    // The storage question's "Later": a dismissal.
    await button(page, 'Later').waitFor();
    addTap('tap "Later" (storage question)', await tap(page, button(page, 'Later')), true);
    const deckRow = page.getByRole('row', { name: new RegExp(`^${name},`) });
    await deckRow.waitFor();

    if (first && measuring('idle')) {
      await settle(page);
      const library = await idle(run, page, idleSeconds);
      await page.close();
      await sleep(1000);
      const alone = await idle(run, null, idleSeconds);
      add('idle CPU, library', '%', { value: library.cpu, floor: alone.cpu }, '<=', cpuTick(idleSeconds));
      add('idle bytes/s, library', 'B/s', { value: library.bytesPerSecond, floor: 0 }, '<=');
      measures.libraryBytes = library.bytesPerSecond;
      measures.aloneCpu = alone.cpu;
      page = await context.newPage();
      await page.goto(run.address);
      await page.getByRole('row', { name: new RegExp(`^${name},`) }).waitFor();
    }
    const row = page.getByRole('row', { name: new RegExp(`^${name},`) });
    const cardRow = page.getByRole('row', { name: /(^|, )Question 0: / });
    const back = button(page, 'Close Deck');

    // Open the deck and go back, `repeats` times; the time until the card
    // list is shown at rest, too.
    for (let i = 0; i < (measuring('open') ? repeats : 0); i++) {
      const opened = await tap(page, row);
      addTap(`tap open deck, ${label}`, opened, true);
      // The first open of a run pays for what the program meets for the
      // first time (fresh memory, the deck's icons drawn once): on its own.
      if (i === 0) addTap(`tap open deck, ${label}, first after the start`, { value: opened.value, floor: opened.floor, motion: opened.motion }, true);
      const listed = await cardListAfterUp(page, false);
      add(`tap open deck, ${label}, card list shown`, 'ms', { value: listed, floor: opened.floor });
      if (i === 0) add(`tap open deck, ${label}, first after the start, card list shown`, 'ms', { value: listed, floor: opened.floor });
      add(`tap to card list at rest, ${label}`, 'ms', { value: await cardListAfterUp(page, true), floor: opened.floor });
      await cardRow.waitFor();
      addTap(`tap back to library, ${label}`, await tap(page, back), true);
      await row.waitFor();
    }
    await settle(page);
    await row.click();
    await cardRow.waitFor();
    await settle(page);

    // Wheel notches over the list, down then up.
    const screen = page.locator('#screen');
    const box = await screen.boundingBox();
    // Over the list: on a tablet it stands beside the card, left.
    const rowBox = await cardRow.boundingBox();
    const listX = rowBox ? rowBox.x + rowBox.width / 2 : box.x + box.width / 2;
    const listY = box.y + box.height / 2;
    for (let i = 0; i < (measuring('wheel') ? repeats : 0); i++) {
      await page.mouse.move(listX, listY);
      add(`wheel notch, ${label}`, 'ms', await measure(page, () => page.mouse.wheel(0, i % 2 ? -100 : 100), 'wheel'));
    }

    // Held drags on the list: moves every 16 ms for 1.5 s.
    for (let i = 0; i < (measuring('drag') ? repeats : 0); i++) {
      await settle(page);
      const floor = await pings(page);
      // A row low enough to stay on screen when the list has moved 300 pt up.
      const rowTop = () => page.evaluate(() => {
        const row = [...document.querySelectorAll('#elements [role="row"]')]
          .find((node) => /Question \d+: /.test(node.getAttribute('aria-label')) && parseFloat(node.style.top) >= 400);
        return row ? { name: row.getAttribute('aria-label'), top: parseFloat(row.style.top) } : null;
      });
      const before = await rowTop();
      await page.mouse.move(listX, listY + 150);
      await clearRecords(page);
      await page.mouse.down();
      // The moves come from the page's own timer, every 16 ms, as pointer
      // events on the screen (a finger the browser's input does not slow).
      await page.evaluate(({ x, y, ms, every, dy }) => new Promise((resolve) => {
        const screen = document.getElementById('screen');
        const start = performance.now();
        const timer = setInterval(() => {
          const elapsed = performance.now() - start;
          screen.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, isPrimary: true, pointerId: 1, buttons: 1,
            clientX: x, clientY: y + (dy * Math.min(elapsed, ms)) / ms }));
          if (elapsed >= ms) {
            clearInterval(timer);
            resolve();
          }
        }, every);
      }), { x: listX, y: listY + 150, ms: dragMs, every: moveEveryMs, dy: -300 });
      await page.mouse.move(listX, listY + 150 - 300);
      // Where the row seen first stands while the finger still holds.
      const held = await page.evaluate((name) => {
        const row = [...document.querySelectorAll('#elements [role="row"]')].find((node) => node.getAttribute('aria-label') === name);
        return row ? parseFloat(row.style.top) : null;
      }, before?.name);
      await page.mouse.up();
      const intervals = await page.waitForFunction(() => {
        const { sent, frames } = window.bench;
        const moves = sent.filter((m) => m.type === 'pointer' && m.phase === 'move');
        const up = sent.find((m) => m.type === 'pointer' && m.phase === 'up');
        if (!up || moves.length < 2) return false;
        const from = moves[0].t;
        const times = [from, ...frames.filter((f) => f.t > from && f.t < up.t).map((f) => f.t), up.t];
        const gaps = (list) => list.slice(1).map((t, k) => t - list[k]);
        return { frames: gaps(times), moves: gaps(moves.map((m) => m.t)) };
      }, null, { polling: 50 }).then((handle) => handle.jsonValue());
      const followed = before && held !== null ? `${Math.round(before.top - held)} of 300 pt` : 'the row left the screen';
      console.error(`    drag: frames ${intervals.frames.length - 1}, move interval median ${median(intervals.moves).toFixed(1)} ms, ` +
        `the list followed ${followed} before the release`);
      add(`held drag frame interval, median, ${label}`, 'ms', { value: median(intervals.frames), floor });
      add(`held drag frame interval, 90th percentile, ${label}`, 'ms', { value: percentile(intervals.frames, 0.9), floor });
      await settle(page);
    }
    // The caret's idle figures are taken in the search field, in the first deck.
    const caretIdle = first && measuring('idle');
    if (!['search', 'clear', 'delete', 'study', 'list', 'ratings'].some(measuring) && !caretIdle) return;
    // Back to the top, where the search field lies above the rows.
    await page.mouse.move(listX, listY);
    for (let i = 0; i < 3; i++) await page.mouse.wheel(0, -100000);
    await settle(page);

    // Studying: start, flip, rate, Done.
    for (let i = 0; i < (measuring('study') ? repeats : 0); i++) {
      await enabledButton(page, 'Memorize').waitFor();
      addTap(`tap study start, ${label}`, await tap(page, enabledButton(page, 'Memorize')));
      await enabledButton(page, 'Easy').waitFor();
      addTap(`tap flip, ${label}`, await tap(page, { x: box.x + box.width / 2, y: listY }));
      await enabledButton(page, 'Easy').waitFor();
      addTap(`tap rate, ${label}`, await tap(page, enabledButton(page, 'Easy')));
      await page.locator(ratingOrSummary).last().waitFor();
      addTap(`tap "Done" (study), ${label}`, await tap(page, enabledButton(page, 'Done')), true);
      await cardRow.waitFor();
    }

    // The list's grouping (its segments regroup every card) and a card's
    // editor, pushed and left.
    for (let i = 0; i < (measuring('list') ? repeats : 0); i++) {
      await page.mouse.move(listX, listY);
      for (let k = 0; k < 3 && !(await page.getByRole('radio', { name: 'Difficulty', exact: true }).count()); k++) {
        await page.mouse.wheel(0, -100000);
        await settle(page);
      }
      for (const grouping of ['Spaced Repetition', 'Difficulty', 'Last Studied', 'None'])
        addTap(`tap grouping "${grouping}", ${label}`, await tap(page, page.getByRole('radio', { name: grouping, exact: true })), true);
      await cardRow.waitFor();
      addTap(`tap a card (its editor), ${label}`, await tap(page, cardRow), true);
      // A tablet shows the editor beside the list: nothing to go back from.
      if (device !== 'tablet') {
        const leave = page.locator('#elements button[aria-label="Back"], #elements button[aria-label="Done"]').last();
        await leave.waitFor();
        addTap(`tap back from the editor, ${label}`, await tap(page, leave), true);
      }
      await cardRow.waitFor();
    }

    if (first && measuring('ratings')) {
      // The browser's renderer processes and memory over N ratings.
      await settle(page);
      await enabledButton(page, 'Memorize').click();
      await enabledButton(page, 'Easy').waitFor();
      await settle(page);
      const browserPid = browserMainPid();
      const before = browserProcesses(browserPid);
      let most = before.renderers;
      let least = before.megabytes;
      let rated = 0;
      while (rated < ratings) {
        const next = page.locator(ratingOrSummary).last();
        await next.waitFor();
        if ((await next.getAttribute('aria-label')) !== 'Easy') {
          await next.click();
          continue;
        }
        await next.click();
        rated++;
        await page.locator(`#elements button[aria-label="Easy"][aria-disabled="true"], ${summary}`).last().waitFor();
        if (rated % 10 === 0) {
          const now = browserProcesses(browserPid);
          most = Math.max(most, now.renderers);
          least = Math.min(least, now.megabytes);
          console.error(`    after ${rated} ratings: ${now.renderers} renderer processes, ${now.megabytes.toFixed(0)} MB`);
        }
      }
      await page.locator(ratingOrSummary).last().waitFor();
      await settle(page);
      await sleep(1000);
      const afterRatings = browserProcesses(browserPid);
      add(`browser renderer processes after ${ratings} ratings`, '', { value: afterRatings.renderers, floor: before.renderers }, '<=');
      add(`browser renderer processes, most during ${ratings} ratings`, '', { value: most, floor: before.renderers }, '<=');
      add(`browser memory (PSS) after ${ratings} ratings`, 'MB', { value: afterRatings.megabytes, floor: Math.min(least, afterRatings.megabytes) }, '<=');
      console.error(`    browser memory at the start of studying: ${before.megabytes.toFixed(0)} MB`);
      await enabledButton(page, 'Done').click();
      await cardRow.waitFor();
    }

    // Search: the first keystroke after opening the deck, then keystrokes
    // that change the result each time.
    const search = page.getByRole('textbox', { name: 'Search', exact: true });
    await settle(page);
    await back.click();
    await row.waitFor();
    await settle(page);
    await row.click();
    await cardRow.waitFor();
    await settle(page);
    // The search field lies above the rows: the list goes back to its top.
    await page.mouse.move(listX, listY);
    for (let i = 0; i < 3 && !(await search.count()); i++) {
      await page.mouse.wheel(0, -100000);
      await settle(page);
    }
    await search.last().click();
    await page.locator('#typing:focus').waitFor();
    await settle(page);
    // The query after each key, for the floor.
    let query = '';
    const keystroke = async (key) => {
      query = key === 'Backspace' ? query.slice(0, -1) : query + key;
      await settle(page);
      console.error(`    ping ${(await pings(page)).toFixed(2)} ms`);
      const floor = scanFloor(size, query);
      await clearRecords(page);
      await page.keyboard.press(key);
      // At rest: the last frame says nothing moves and its elements have
      // stood for half a second (a caret's blink changes pixels only).
      const value = await page.waitForFunction(() => {
        const { sent, frames } = window.bench;
        const input = sent.find((m) => m.type === 'edit');
        const last = frames[frames.length - 1];
        if (!input || !last || last.t < input.t || last.animating) return false;
        const final = last.elements;
        const firstFinal = frames.find((f) => f.t > input.t && f.elements === final);
        if (performance.now() - firstFinal.t < 500) return false;
        return firstFinal.t - input.t;
      }, null, { polling: 20, timeout: 120000 }).then((handle) => handle.jsonValue());
      return { value, floor };
    };
    if (measuring('search')) add(`first search keystroke after opening, ${label}`, 'ms', await keystroke('7'));
    for (let i = 0; i < (measuring('search') ? repeats : 0); i++) {
      add(`search keystroke, whole result, ${label}`, 'ms', await keystroke(String((i % 9) + 1)));
      add(`search keystroke, whole result, ${label}`, 'ms', await keystroke('Backspace'));
    }

    // Clearing the field: one letter typed (its result at rest), then deleted.
    for (let i = 0; i < (measuring('clear') ? repeats : 0); i++) {
      while (query.length) await keystroke('Backspace');
      await keystroke('7');
      query = '';
      await settle(page);
      const floor = await pings(page);
      await clearRecords(page);
      await page.keyboard.press('Backspace');
      const value = await firstFrameAfterInput(page, 'edit');
      const gap = await longestGapAfterInput(page, 'edit');
      await cardRow.waitFor();
      add(`clear the search field, first frame, ${label}`, 'ms', { value, floor });
      add(`clear the search field, longest wait while moving, ${label}`, 'ms', { value: gap, floor });
      await search.last().click();
      await page.locator('#typing:focus').waitFor();
    }

    if (measuring('delete')) {
      // One card selected in editing and deleted.
      while (query.length) await keystroke('Backspace');
      await page.keyboard.press('Escape');
      await settle(page);
      await button(page, 'Edit').click();
      await button(page, 'Done').waitFor();
      await settle(page);
      const third = page.getByRole('row', { name: /(^|, )Question 2: / }).last();
      const box = await third.boundingBox();
      await page.mouse.click(box.x + 22, box.y + box.height / 2);
      await page.getByText('1 selected').first().waitFor();
      await settle(page);
      await button(page, 'Delete').click();
      const confirm = button(page, 'Delete Selected Cards');
      await confirm.waitFor();
      const result = await tap(page, confirm);
      add(`Delete Selected Cards (one card), first frame, ${label}`, 'ms', result);
      add(`Delete Selected Cards (one card), longest wait while moving, ${label}`, 'ms', { value: result.gap, floor: result.floor });
      await page.getByRole('row', { name: /(^|, )Question 2: / }).waitFor({ state: 'detached' });
      await button(page, 'Done').click();
      await settle(page);
      // A card added (one try a deck: the deck grows); the editor it may
      // bring is left. A tablet adds from the editor beside the list.
      if (device === 'tablet') {
        await cardRow.click();
        await settle(page);
      }
      addTap(`tap "Add Card", ${label}`, await tap(page, button(page, 'Add Card')), true);
      const leave = page.locator('#elements button[aria-label="Back"]');
      if (await leave.count()) {
        await leave.last().click();
        await settle(page);
      }
    }

    if (caretIdle) {
      // At rest with the caret blinking in the search field.
      await settle(page);
      const caret = await idle(run, page, idleSeconds);
      add('idle CPU, caret blinking in search', '%', { value: caret.cpu, floor: measures.aloneCpu }, '<=', cpuTick(idleSeconds));
      add('idle bytes/s, caret blinking in search', 'B/s', { value: caret.bytesPerSecond, floor: measures.libraryBytes }, '<=');
    }
  }, async (context) => {
    // What the window showed when a step failed.
    const page = context?.pages().at(-1);
    const names = await page?.locator('#elements > *').evaluateAll((nodes) =>
      nodes.map((node) => `${node.getAttribute('role') ?? node.tagName.toLowerCase()}: ` +
        `${node.getAttribute('aria-label') ?? node.textContent}${node.getAttribute('aria-disabled') ? ' (off)' : ''}`))
      .catch(() => []);
    console.error(`the window showed:\n  ${(names ?? []).join('\n  ')}`);
  });
}

// A returning user's first open: the program started once on the home,
// the deck opened and closed (so what it keeps between runs is made), the
// program quit and started again; then the deck's first open in that run.
async function openAfterRestart(browser, deck, size) {
  const home = mkdtempSync(path.join(tmpdir(), 'memorant-home-'));
  const name = deckName(size);
  const label = size.toLocaleString('en-US');
  let context;
  let run;
  try {
    putDeckInHome(deck, home);
    for (const restarted of [false, true]) {
      run = new ProgramRun({ home, verify: false });
      running.add(run);
      await run.start();
      context = await windowContext(browser);
      const page = await windowPage(context, run);
      const row = page.getByRole('row', { name: new RegExp(`^${name},`) });
      const later = button(page, 'Later');
      // The storage question may come again on the next start.
      await Promise.race([row.waitFor(), later.waitFor()]);
      if (await later.count()) await later.click();
      await row.waitFor();
      const cardRow = page.getByRole('row', { name: /(^|, )Question 0: / });
      if (restarted) {
        const opened = await tap(page, row);
        addTap(`tap open deck, ${label}, first after a restart`, { value: opened.value, floor: opened.floor, motion: opened.motion }, true);
        add(`tap open deck, ${label}, first after a restart, card list shown`, 'ms', { value: await cardListAfterUp(page, false), floor: opened.floor });
        await cardRow.waitFor();
      } else {
        await settle(page);
        await row.click();
        await cardRow.waitFor();
        await settle(page);
        await button(page, 'Close Deck').click();
        await row.waitFor();
        await settle(page);
      }
      await context.close();
      context = null;
      await run.quit();
      running.delete(run);
      run = null;
    }
  } finally {
    await context?.close().catch(() => {});
    if (run) {
      run.close();
      running.delete(run);
    }
    rmSync(home, { recursive: true, force: true });
  }
}

// A deck whose cards lie in one topic: the topic opened and left, `repeats`
// times, the first time (when the topic makes its cards) also on its own.
async function runWithTopic(browser, deck, size) {
  const label = size.toLocaleString('en-US');
  await inProgramRun(async (run, keep) => {
    const { context, page } = await startWithDeck(browser, run, deck);
    keep(context);
    console.error(`deck of ${label} cards in a topic`);
    await button(page, 'Later').click();
    const deckRow = page.getByRole('row', { name: new RegExp(`^${deckName(size)} topic,`) });
    await deckRow.click();
    const topicRow = page.getByRole('row', { name: new RegExp(`^${topicName}`) });
    await topicRow.waitFor();
    const cardRow = page.getByRole('row', { name: /(^|, )Question 0: / });
    for (let i = 0; i < repeats; i++) {
      const opened = await tap(page, topicRow);
      addTap(`tap topic of every card, ${label}`, opened, true);
      if (i === 0) addTap(`tap topic of every card, ${label}, its cards made`, opened, true);
      await cardRow.waitFor();
      addTap(`tap back from the topic, ${label}`, await tap(page, page.locator('#elements button[aria-label="Back"]').last()), true);
      await topicRow.waitFor();
    }
  });
}

// The browser's main process (the one without a --type).
function browserMainPid() {
  return descendants(process.pid).find((pid) => {
    try {
      const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      return command.includes('chrom') && !command.includes('--type=');
    } catch {
      return false;
    }
  });
}

// A library of `libraryDecks` one-card decks scrolled by wheel notches from
// its top to its end: the browser's memory (the sum of the PSS of its
// processes) before, the most after each ten notches, at the end and after
// a rest of 5 s. Floor: the memory
// before the scroll, what the same page held with the library's first
// screen.
async function runLibraryScroll(browser) {
  const label = libraryDecks.toLocaleString('en-US');
  const name = (i) => `Library ${String(i).padStart(5, '0')}`;
  await inProgramRun(async (run, keep) => {
    const small = makeDeck(1);
    const documents = path.join(run.home, 'Documents');
    mkdirSync(documents, { recursive: true });
    const bytes = readFileSync(small);
    rmSync(small);
    for (let i = 0; i < libraryDecks; i++) writeFileSync(path.join(documents, `${name(i)}.flashcards`), bytes);
    await run.start();
    const page = await windowPage(keep(await windowContext(browser)), run);
    console.error(`library of ${label} decks`);
    await button(page, 'Later').click();
    await page.getByRole('row', { name: /^Library \d+,/ }).first().waitFor();
    await settle(page, 500);
    const browserPid = browserMainPid();
    const floor = await pings(page);
    // (What the processes map of files, their code mostly, shares its pages
    // with every other browser on the machine: it goes to standard error
    // apart, as it comes and goes with them.)
    const read = () => browserProcesses(browserPid);
    const apart = (m) => `${m.megabytes.toFixed(0)} MB, ${(m.megabytes - m.fileMegabytes).toFixed(0)} MB not of files`;
    const start = read();
    const before = start.megabytes;
    const box = await page.locator('#screen').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    // Notches until the rows shown stand still over ten more.
    const shownRows = () => page.evaluate(() =>
      [...document.querySelectorAll('#elements [role="row"]')].map((node) => node.getAttribute('aria-label')).join('\n'));
    let shown = await shownRows();
    let notches = 0;
    let most = start;
    const keepMost = (m) => {
      if (m.megabytes > most.megabytes) most = m;
    };
    for (;;) {
      for (let k = 0; k < 10; k++) await page.mouse.wheel(0, 400);
      notches += 10;
      await settle(page, 150);
      // (The records of the frames drawn, this script's own, would grow
      // with the library's length and count as the page's memory.)
      await clearRecords(page);
      keepMost(read());
      const now = await shownRows();
      if (now === shown || notches > 50000) break;
      shown = now;
    }
    await settle(page, 500);
    const end = read();
    keepMost(end);
    await sleep(5000);
    const rest = read();
    const atEnd = end.megabytes;
    const rested = rest.megabytes;
    console.error(`    ${notches} wheel notches of 400 px; ping ${floor.toFixed(2)} ms`);
    console.error(`    memory at the top ${apart(start)}; the most ${apart(most)}; at the end ${apart(end)}; 5 s after ${apart(rest)}`);
    add(`browser memory (PSS), a ${label}-deck library at its top`, 'MB', { value: before, floor: before }, '<=');
    add(`browser memory (PSS), the most while the library scrolled`, 'MB', { value: most.megabytes, floor: before }, '<=');
    add(`browser memory (PSS), the library scrolled to its end`, 'MB', { value: atEnd, floor: before }, '<=');
    add(`browser memory (PSS), the library at its end after 5 s`, 'MB', { value: rested, floor: before }, '<=');
  });
}

// Stopped from outside: the program, the browser and the decks go too.
const running = new Set();
for (const signal of ['SIGINT', 'SIGTERM'])
  process.on(signal, () => {
    for (const run of running) run.close();
    rmSync(decksFolder, { recursive: true, force: true });
    process.exit(1);
  });

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: browserArgs });
let failed = null;
try {
  if (measuring('library')) await runLibraryScroll(browser);
  // The library's scroll alone: no deck is made.
  for (const [index, size] of (only.size === 1 && measuring('library') ? [] : sizes).entries()) {
    // Made once for the runs of its size.
    const deck = makeDeck(size);
    try {
      await runWithDeck(browser, deck, size, { first: index === 0 });
      if (measuring('open')) await openAfterRestart(browser, deck, size);
    } finally {
      rmSync(deck, { force: true });
    }
    if (measuring('topic')) {
      const topicDeck = makeDeck(size, true);
      try {
        await runWithTopic(browser, topicDeck, size);
      } finally {
        rmSync(topicDeck, { force: true });
      }
    }
  }
} catch (error) {
  failed = error;
} finally {
  await browser.close();
  rmSync(decksFolder, { recursive: true, force: true });
}
for (const [what, m] of measures) if (typeof what === 'string') report(what, m.values, m.floors, m.unit, m.compare, m.resolution);
console.log(`\nThe browser window, ${quick ? 'quick' : 'full'} run on a ${device} (${viewport.width} by ${viewport.height}): ` +
  `medians of ${repeats} repeats (ping floors: median of 5 each), ` +
  `idle over ${idleSeconds} s, ${ratings} ratings, a display of ${density} pixel(s) a CSS pixel.\n`);
printTable();
if (failed) {
  console.error(failed);
  process.exitCode = 1;
}
