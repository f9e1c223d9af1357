// The app's web views in the browser display: each document a web view shows
// runs in a sandboxed frame laid over the picture where the web view is
// (clipped as the app clips it, transparent while the web view is hidden).
// The program sends the frames with each picture (the header's "webFrames";
// see platform/display/WebFrames.h); this page hands evaluations to the
// frames once their documents are parsed, and passes what the frames post
// (script messages, evaluation results, document events, pointer input) to
// the program, checked first: it must come from the window of a frame of
// this page while that frame shows its own document (sandboxed, so of an
// opaque origin, "null"), be within the size bound, and pointer input must
// lie inside that frame. A pasteboard text passes only from a frame whose
// field is being edited, that has the focus, and right after the user's
// own input (the browser's user activation).
//
// A frame shows its document and nothing else: the page's policy lets a
// frame load only from the frames' hosts (a card that sets its location,
// refreshes itself or follows a link loads nothing off them), and a frame
// that loads anything after its document (its document went) is put back.
//
// Every tab showing the window shows every frame and runs its evaluations;
// the program takes what the frames post from one tab (the "engine"). A tab
// introduces itself when it starts, when no tab speaks for the frames (the
// one that did went), and when the user turns to it; once it speaks for
// them, it sends what its frames said meanwhile (document events, the
// results of evaluations still waiting, whether a field is edited).
//
// Each frame loads its documents from a host of its own below "localhost"
// (named by the frame's slot), so that every frame is a site of its own: the
// browser runs it in a process of its own, and a page that never yields
// (while (true) {}) stops no other frame and not this page. The next
// document of the same frame (the next card in a web view the study screen
// reuses) loads into the same frame from the same host, and so into the
// process the frame has; a new frame takes the slot, and so the host, of
// one that went: studying does not start a process per card. A document
// that has not started a while after its load was asked for (the process
// of its host is held by a page that never yields) is loaded again from a
// host the slot has not used, in a process of its own.
'use strict';

(() => {
  // A frame's message may carry a card's whole HTML with its images inline;
  // the program reads up to its socket's bound (WebFrames::kMaxMessageBytes
  // and the display's socket bound above it). A message over this one is
  // not sent: the program is told its size, and logs it.
  const maxMessageBytes = 3 * 1024 * 1024;
  // A frame's messages go at this rate at most; those past it wait, in
  // order, and none is lost (see withinBudget).
  const messagesPerSecond = 200;
  // Messages of a frame that may wait, and their bytes: past either a page
  // posts without end, and its newest are dropped.
  const maxWaiting = 20000;
  const maxWaitingBytes = 256 * 1024 * 1024;
  const tab = crypto.randomUUID ? crypto.randomUUID() : String(Math.random()).slice(2);
  const screen = document.getElementById('screen');
  const layer = document.createElement('div');
  layer.id = 'frames';
  Object.assign(layer.style, { position: 'absolute', inset: '0', pointerEvents: 'none', overflow: 'hidden' });
  screen.appendChild(layer);

  const frames = new Map(); // id -> entry
  // The host each slot loads from now, by slot (a slot is free when no
  // entry has it).
  const slotHosts = [];
  let introduced = false;
  let heard = false;
  // Whether this tab speaks for the frames now.
  let engine = false;
  // How often in a row a frame is put back before it is left blank (a
  // document that leaves itself as soon as it loads); a put-back that held
  // for a second starts the count again.
  const maxPutBacks = 3;
  const putBackHolds = 1000;
  // How long a document may take to start before its frame moves to a new
  // host (its process then is another one).
  const startWithin = 1500;

  function send(message) {
    document.dispatchEvent(new CustomEvent('display-send', { detail: message }));
  }

  function sendFromFrame(entry, message) {
    if (!engine) return;
    const full = { type: 'web', tab, frame: entry.id, doc: entry.src, ...message };
    const text = JSON.stringify(full);
    if (text === undefined) return;
    const bytes = new TextEncoder().encode(text).length;
    if (bytes > maxMessageBytes) {
      console.warn(`A frame's message of ${bytes} bytes is over the bound; dropped`);
      emit(entry, { type: 'web', tab, frame: entry.id, doc: entry.src, kind: 'refused', message: String(message.kind), bytes }, 0);
      return;
    }
    emit(entry, full, bytes);
  }

  // What a frame says goes on in the order it said it, within the frame's
  // budget (withinBudget): a message past it waits until the budget has
  // room, and so do those after it. What waits goes at once before the
  // user's next input on this page (a tap on Add Card meets every edit
  // typed before it) and when the program asks for it as it quits.
  function emit(entry, message, bytes) {
    if (entry.waiting.length === 0 && withinBudget(entry)) {
      send(message);
      return;
    }
    if (entry.waiting.length >= maxWaiting || entry.waitingBytes + bytes > maxWaitingBytes) {
      if (!entry.overflowed) console.warn(`frame ${entry.id} posts without end; its newest messages are dropped`);
      entry.overflowed = true;
      return;
    }
    entry.waiting.push({ message, bytes });
    entry.waitingBytes += bytes;
    sendWaitingLater(entry);
  }

  function sendWaiting(entry, all) {
    while (entry.waiting.length > 0 && (all || withinBudget(entry))) {
      const { message, bytes } = entry.waiting.shift();
      entry.waitingBytes -= bytes;
      send(message);
    }
    if (entry.waiting.length === 0) entry.overflowed = false;
    else sendWaitingLater(entry);
  }

  function sendWaitingLater(entry) {
    if (entry.waitingTimer !== null) return;
    entry.waitingTimer = setTimeout(() => {
      entry.waitingTimer = null;
      sendWaiting(entry, false);
    }, Math.ceil(1000 / messagesPerSecond));
  }

  function sendAllWaiting() {
    for (const entry of frames.values()) sendWaiting(entry, true);
  }

  function place(node, rect) {
    node.style.left = `${rect.x}px`;
    node.style.top = `${rect.y}px`;
    node.style.width = `${rect.width}px`;
    node.style.height = `${rect.height}px`;
  }

  function makeEntry(state) {
    const box = document.createElement('div');
    Object.assign(box.style, { position: 'absolute', overflow: 'hidden' });
    const iframe = document.createElement('iframe');
    iframe.setAttribute('sandbox', 'allow-scripts');
    iframe.setAttribute('referrerpolicy', 'no-referrer');
    iframe.setAttribute('allow', '');
    iframe.setAttribute('title', 'page');
    Object.assign(iframe.style, { position: 'absolute', border: '0', background: 'transparent', colorScheme: 'normal' });
    box.appendChild(iframe);
    layer.appendChild(box);
    const taken = new Set([...frames.values()].map((other) => other.slot));
    let slot = 0;
    while (taken.has(slot)) slot++;
    if (slotHosts[slot] === undefined) slotHosts[slot] = 0;
    const entry = { id: state.id, slot, src: null, url: null, box, iframe, clip: null, page: null, visible: false, parsed: false, loaded: false, editing: false, sent: new Set(), results: new Map(), budget: messagesPerSecond, since: performance.now(), waiting: [], waitingBytes: 0, waitingTimer: null, overflowed: false, loading: false, drainAnswers: new Map(), putBacks: 0, putBackAt: 0, startTimer: null };
    // The frame's one load is its document's; any later one means it left
    // it (or tried to: a blocked load shows the browser's error page).
    iframe.addEventListener('load', () => {
      if (!entry.url) return;
      if (entry.loading) {
        entry.loading = false;
        return;
      }
      entry.parsed = false;
      entry.loaded = false;
      const now = performance.now();
      if (now - entry.putBackAt > putBackHolds) entry.putBacks = 0;
      entry.putBackAt = now;
      if (++entry.putBacks > maxPutBacks) {
        console.warn(`frame ${entry.id} keeps leaving its document; left blank`);
        entry.url = null;
        iframe.src = 'about:blank';
        return;
      }
      console.warn(`frame ${entry.id} left its document; put back`);
      load(entry);
    });
    return entry;
  }

  // The frame's address of a document: its slot's current host, below
  // "localhost" on the page's port (a label of letters and digits).
  function urlOf(entry, src) {
    return `http://s${entry.slot}h${slotHosts[entry.slot]}.localhost:${location.port}${src}`;
  }

  function load(entry) {
    entry.loading = true;
    entry.iframe.src = entry.url;
    clearTimeout(entry.startTimer);
    entry.startTimer = null;
    if (entry.parsed) return;
    const src = entry.src;
    entry.startTimer = setTimeout(() => {
      entry.startTimer = null;
      if (entry.parsed || entry.src !== src || !entry.url || frames.get(entry.id) !== entry) return;
      // Once for a document: a page that never yields as it starts holds
      // the new process too, and nothing more is tried for it.
      if (entry.movedFor === src) return;
      entry.movedFor = src;
      slotHosts[entry.slot] += 1;
      entry.url = urlOf(entry, src);
      console.warn(`frame ${entry.id} did not start its document; loaded again in a process of its own`);
      load(entry);
    }, startWithin);
  }

  function updateEntry(entry, state) {
    if (entry.src !== state.src) {
      // What the document said before it went goes first.
      sendWaiting(entry, true);
      entry.src = state.src;
      entry.parsed = false;
      entry.editing = false;
      entry.loaded = false;
      entry.sent = new Set();
      entry.results = new Map();
      entry.sentHandlers = null;
      entry.putBacks = 0;
      entry.url = urlOf(entry, state.src);
      load(entry);
    }
    entry.visible = state.visible;
    // A frame that goes from view keeps neither the editing nor the focus:
    // typing must not go on in a page nobody sees.
    if (!state.visible) {
      entry.editing = false;
      if (document.activeElement === entry.iframe) entry.iframe.blur();
    }
    // Nor can Tab or a screen reader reach into it: the neighbours the study
    // keeps loaded lie unseen under the card that shows. Tab does not go
    // into a page dimmed under a popover, a sheet or an alert either (a
    // field being edited in it keeps its caret, as under a menu on the phone).
    entry.box.inert = !state.visible;
    if (Number(state.dimmed)) entry.iframe.tabIndex = -1;
    else entry.iframe.removeAttribute('tabindex');
    entry.handlers = Array.isArray(state.handlers) ? state.handlers : [];
    // The box shows the part of the web view that shows; in it, a shown
    // frame lays its page out in the web view less the bars over its edges
    // (as the web view's content insets do), at its whole size where a
    // clipping view or the screen's edge cuts it (the box clips it there):
    // a page dragged half out of its pager slides by with it, its text
    // where it was on the page. A hidden one keeps running (and laying out)
    // at its full size, unseen.
    entry.clip = state.visible ? state.clip : { x: 0, y: 0, width: state.width, height: state.height };
    const page = state.visible && state.page ? state.page : entry.clip;
    entry.page = { x: page.x - entry.clip.x, y: page.y - entry.clip.y, width: page.width, height: page.height };
    place(entry.box, entry.clip);
    place(entry.iframe, entry.page);
    entry.box.style.opacity = state.visible ? '1' : '0';
    // Under the dimming of a presented box, an alert, a sheet or a menu the
    // page shows dimmed by as much as the dimming darkens the picture around
    // it (its black at that opacity over the page), and its taps go to the
    // dimming.
    const dimmed = Number(state.dimmed) || 0;
    entry.box.style.filter = dimmed > 0 ? `brightness(${Math.max(0, 1 - dimmed)})` : '';
    entry.box.style.pointerEvents = state.visible && !state.dimmed ? 'auto' : 'none';
    // The boxes over the dimming (an alert, a sheet, a menu, a popover with
    // its arrow) show where they lie over the page: the page is cut away there.
    const holes = state.visible && Array.isArray(state.holes) ? state.holes : [];
    entry.box.style.clipPath = holes.length
      ? `path(evenodd, "M0 0H${entry.clip.width}V${entry.clip.height}H0Z${holes.map((h) =>
        `M${h.x} ${h.y}h${h.width}v${h.height}h${-h.width}Z`).join('')}")`
      : '';
    entry.box.style.zIndex = state.visible ? '1' : '0';
    entry.iframe.dataset.visible = String(state.visible);
  }

  function deliver(entry, evaluations) {
    if (!entry.parsed) return;
    const handlers = JSON.stringify(entry.handlers);
    if (handlers !== entry.sentHandlers) {
      entry.sentHandlers = handlers;
      entry.iframe.contentWindow?.postMessage({ kind: 'handlers', names: entry.handlers }, '*');
    }
    for (const evaluation of evaluations) {
      if (evaluation.frame !== entry.id || entry.sent.has(evaluation.id)) continue;
      entry.sent.add(evaluation.id);
      entry.iframe.contentWindow?.postMessage({ kind: 'evaluate', id: evaluation.id, script: evaluation.script }, '*');
    }
  }

  function introduce() {
    introduced = true;
    send({ type: 'web', tab, kind: 'hello' });
  }

  // What the frames said while another tab spoke for them.
  function catchUp() {
    for (const entry of frames.values()) {
      if (!entry.url) continue;
      if (entry.parsed) sendFromFrame(entry, { kind: 'event', event: 'DOMContentLoaded' });
      if (entry.loaded) sendFromFrame(entry, { kind: 'event', event: 'load' });
      sendFromFrame(entry, { kind: 'editing', editing: entry.editing });
      for (const result of entry.results.values()) sendFromFrame(entry, result);
    }
  }

  // Frames not shown yet (the neighbours a study keeps loaded) are made once
  // the picture that came with them is painted, one a task: making a frame
  // holds the page for several milliseconds, and the screen the tap changed
  // should not wait for pages nobody sees yet. Their latest state, by id.
  const unmade = new Map();
  let makingLater = false;
  function makeLater() {
    if (makingLater || unmade.size === 0) return;
    makingLater = true;
    const next = () => setTimeout(makeNext, 0);
    // A page out of sight gets no animation frames.
    if (document.visibilityState === 'visible') requestAnimationFrame(next);
    else next();
  }
  function makeNext() {
    makingLater = false;
    const first = unmade.entries().next();
    if (first.done) return;
    const [id, state] = first.value;
    unmade.delete(id);
    const entry = makeEntry(state);
    frames.set(id, entry);
    updateEntry(entry, state);
    makeLater();
  }

  // The program asks, as it quits, for what the frames still hold: each
  // frame answers once all it posted before has come (a frame's messages
  // come in the order it posted them), then what waits here goes, then the
  // answer. A frame that does not answer within a while (its page never
  // yields) is not waited for.
  let drainAsked = 0;
  const drainWithin = 1000;
  function drain(id) {
    const answers = [];
    for (const entry of frames.values()) if (entry.url && entry.parsed) answers.push(drainFrame(entry, id));
    Promise.all(answers).then(() => {
      sendAllWaiting();
      if (engine) send({ type: 'web', tab, kind: 'drained', id });
    });
  }
  // Resolves once the frame has answered the drain `id`, or a while after.
  function drainFrame(entry, id) {
    return new Promise((resolve) => {
      entry.drainAnswers.set(id, resolve);
      setTimeout(() => {
        entry.drainAnswers.delete(id);
        resolve();
      }, drainWithin);
      entry.iframe.contentWindow?.postMessage({ kind: 'drain', id }, '*');
    });
  }

  let evaluations = [];
  function update(state) {
    if (!state) return;
    if (!introduced || !state.engine) introduce();
    const wasEngine = engine;
    engine = state.engine === tab;
    // A tab shows the frames once the program has heard it: for a tab new
    // to it, the program has the documents a page had changed start again
    // first (see WebFrames), and the tab would show them as they were.
    heard = heard || engine;
    if (!heard) return;
    const shown = Array.isArray(state.frames) ? state.frames : [];
    const ids = new Set(shown.map((frame) => frame.id));
    for (const [id, entry] of frames) {
      if (ids.has(id)) continue;
      sendWaiting(entry, true);
      clearTimeout(entry.startTimer);
      clearTimeout(entry.waitingTimer);
      entry.box.remove();
      frames.delete(id);
    }
    for (const frameState of shown) {
      let entry = frames.get(frameState.id);
      if (!entry) {
        if (!frameState.visible) {
          unmade.set(frameState.id, frameState);
          continue;
        }
        unmade.delete(frameState.id);
        entry = makeEntry(frameState);
        frames.set(frameState.id, entry);
      }
      updateEntry(entry, frameState);
    }
    for (const id of unmade.keys()) if (!ids.has(id)) unmade.delete(id);
    makeLater();
    evaluations = Array.isArray(state.evaluations) ? state.evaluations : [];
    // Results kept for a tab that may come to speak for the frames: only of
    // evaluations still waiting.
    const waiting = new Set(evaluations.map((evaluation) => evaluation.id));
    for (const entry of frames.values())
      for (const id of entry.results.keys()) if (!waiting.has(id)) entry.results.delete(id);
    for (const entry of frames.values()) deliver(entry, evaluations);
    if (engine && !wasEngine) catchUp();
    if (Number.isInteger(state.drain) && state.drain !== drainAsked) {
      drainAsked = state.drain;
      drain(state.drain);
    }
  }

  // The user turns to this tab: it speaks for the frames from now on.
  function claim() {
    if (!engine && introduced) introduce();
  }
  window.addEventListener('focus', claim);
  // The user's input on this page comes after all the frames said before it.
  document.addEventListener('pointerdown', sendAllWaiting, { capture: true });
  document.addEventListener('keydown', sendAllWaiting, { capture: true });
  document.addEventListener('pointerdown', claim, { capture: true });
  document.addEventListener('keydown', claim, { capture: true });
  // A page that goes sends what waits while it still can.
  window.addEventListener('pagehide', sendAllWaiting);

  function entryForSource(source) {
    for (const entry of frames.values()) if (entry.iframe.contentWindow === source) return entry;
    return null;
  }

  // Within its budget of messages a second, so that a page posting without
  // end cannot crowd out the user's input. A page's messages are never
  // dropped for it, only held back (emit): the card editor reports the
  // field's whole text after each edit, and its last report is the text.
  function withinBudget(entry) {
    const now = performance.now();
    entry.budget = Math.min(messagesPerSecond, entry.budget + ((now - entry.since) * messagesPerSecond) / 1000);
    entry.since = now;
    if (entry.budget < 1) return false;
    entry.budget -= 1;
    return true;
  }

  // The user's own input reached this page just now (a key or a click in
  // a frame activates the page that holds it too).
  function userJustActed() {
    return navigator.userActivation ? navigator.userActivation.isActive : false;
  }

  window.addEventListener('message', (event) => {
    const entry = entryForSource(event.source);
    const data = event.data;
    // A frame's document is sandboxed: its origin is opaque. Anything else
    // (another window, another origin, a frame between documents) is not it.
    if (!entry || event.origin !== 'null' || !entry.url) return;
    if (!data || typeof data !== 'object') return;
    switch (data.kind) {
      case 'message':
        if (typeof data.name === 'string') sendFromFrame(entry, { kind: 'message', name: data.name, body: data.body ?? null });
        break;
      case 'result': {
        if (!Number.isInteger(data.id) || !entry.sent.has(data.id) || entry.results.has(data.id)) return;
        const result =
          typeof data.error === 'string'
            ? { kind: 'result', id: data.id, error: data.error, ...(Number.isInteger(data.code) ? { code: data.code } : {}) }
            : { kind: 'result', id: data.id, ...(data.value === undefined ? {} : { value: data.value }) };
        entry.results.set(data.id, result);
        sendFromFrame(entry, result);
        break;
      }
      case 'editing':
        if (typeof data.editing !== 'boolean' || data.editing === entry.editing) return;
        entry.editing = data.editing;
        sendFromFrame(entry, { kind: 'editing', editing: data.editing });
        break;
      case 'pasteboard':
        if ((typeof data.text !== 'string' && !Number.isInteger(data.refusedBytes)) || !entry.visible || !entry.editing) return;
        if (document.activeElement !== entry.iframe || !userJustActed()) return;
        if (typeof data.text === 'string') sendFromFrame(entry, { kind: 'pasteboard', text: data.text });
        else sendFromFrame(entry, { kind: 'pasteboard', refusedBytes: data.refusedBytes });
        break;
      case 'drained': {
        const resolve = entry.drainAnswers.get(data.id);
        entry.drainAnswers.delete(data.id);
        resolve?.();
        break;
      }
      case 'event':
        if (data.event !== 'DOMContentLoaded' && data.event !== 'load') return;
        if (data.event === 'DOMContentLoaded') {
          if (entry.parsed) return;
          entry.parsed = true;
          clearTimeout(entry.startTimer);
          entry.startTimer = null;
          deliver(entry, evaluations);
        } else {
          if (entry.loaded) return;
          entry.loaded = true;
        }
        sendFromFrame(entry, { kind: 'event', event: data.event });
        break;
      case 'pointer': {
        const phases = ['down', 'move', 'up', 'cancel'];
        if (!entry.visible || !phases.includes(data.phase) || !Number.isFinite(data.x) || !Number.isFinite(data.y)) return;
        const x = entry.clip.x + entry.page.x + data.x;
        const y = entry.clip.y + entry.page.y + data.y;
        const clip = entry.clip;
        if (x < clip.x || y < clip.y || x > clip.x + clip.width || y > clip.y + clip.height) return;
        if (data.phase === 'down') {
          sendAllWaiting();
          claim();
        }
        emit(entry, { type: 'pointer', phase: data.phase, x, y, t: performance.now() }, 0);
        break;
      }
      default:
        break;
    }
  });

  // A tap on the screen outside a frame whose field is being edited (the
  // formatting toolbar above it) takes the browser's focus from the frame;
  // the field keeps its caret. Once the app has answered the tap, the focus
  // goes back to the frame if it still shows and edits and nothing else took
  // the focus (a text field of the app), so that typing goes on there.
  //
  // The program hears such a tap only after every edit typed before it: the
  // tap's input waits here (display-hold-input) until the frame has answered
  // a "drain" (its reports of the field come before the answer), and what
  // waited of them has gone. Keys typed into the frame from the tap on are
  // held by its page ("hold", with when the tap began) until the program has
  // answered that very tap (the web frames' "tap" names the last lift it
  // answered; "release"): what the tap does in the page (the toolbar's bold),
  // delivered before the release, comes before them. Taps that come before
  // the program answered the one before them wait in turn: a tap starts
  // holding once the one before it is released, so that the keys typed
  // between two taps on Bold follow the first and precede the second.
  const pendingTaps = [];
  let answeredTap = null;
  let lastGate = 0;
  const tapHeldWithin = 3000;
  const release = (entry) => entry.iframe.contentWindow?.postMessage({ kind: 'release' }, '*');
  // Whether the program has answered the lift (lifts of a page are named
  // "page:count" and answered in turn).
  function answered(name) {
    if (name === null || answeredTap === null) return false;
    const split = (lift) => [lift.slice(0, lift.lastIndexOf(':')), Number(lift.slice(lift.lastIndexOf(':') + 1))];
    const [page, count] = split(name);
    const [answeredPage, answeredCount] = split(answeredTap);
    return page === answeredPage && count <= answeredCount;
  }
  function openGate(tap) {
    if (tap.gateOpen) return;
    tap.gateOpen = true;
    clearTimeout(tap.gateTimer);
    document.dispatchEvent(new CustomEvent('display-release-input', { detail: tap.gate }));
  }
  // The first tap waiting starts holding the frame's keys, and its input
  // goes once the frame has said all it had to say.
  function startHolding(tap) {
    tap.holding = true;
    const { entry } = tap;
    entry.iframe.contentWindow?.postMessage({ kind: 'hold', since: tap.since }, '*');
    drainFrame(entry, `tap-${tap.gate}`).then(() => {
      sendWaiting(entry, true);
      openGate(tap);
    });
    // A tap the program does not answer in time holds the keys no longer.
    tap.heldTimer = setTimeout(() => releaseTap(tap), tapHeldWithin);
  }
  function releaseTap(tap) {
    const at = pendingTaps.indexOf(tap);
    if (at !== 0) return;
    pendingTaps.shift();
    clearTimeout(tap.heldTimer);
    release(tap.entry);
    const next = pendingTaps[0];
    if (next) {
      startHolding(next);
      return;
    }
    const { entry } = tap;
    const focused = document.activeElement;
    const elsewhere = focused && focused !== document.body && !focused.closest?.('#elements');
    if (frames.get(entry.id) === entry && entry.visible && entry.editing && !elsewhere) entry.iframe.focus();
  }
  screen.addEventListener(
    'pointerdown',
    (event) => {
      if (event.button !== 0 || event.target.tagName === 'IFRAME') return;
      let entry = null;
      for (const candidate of frames.values()) if (candidate.visible && candidate.editing) entry = candidate;
      if (!entry) return;
      // (With when the tap began, in the time all pages share: keys pressed
      // since that reached the frame before its "hold" are held too.)
      const tap = { entry, since: performance.timeOrigin + event.timeStamp, name: null, gate: ++lastGate, gateOpen: false, holding: false };
      document.dispatchEvent(new CustomEvent('display-hold-input', { detail: tap.gate }));
      // (Its input goes in any case once the taps before it had their while.)
      tap.gateTimer = setTimeout(() => openGate(tap), tapHeldWithin * (pendingTaps.length + 1));
      pendingTaps.push(tap);
      if (pendingTaps.length === 1) startHolding(tap);
    },
    { capture: true },
  );
  document.addEventListener('display-tap', (event) => {
    const tap = pendingTaps.at(-1);
    if (tap && tap.name === null) tap.name = event.detail;
  });
  function resumeEditing() {
    while (pendingTaps.length > 0 && pendingTaps[0].holding && answered(pendingTaps[0].name)) releaseTap(pendingTaps[0]);
  }

  // The keyboard's way back from the formatting toolbar (reached by
  // Shift+Tab from the field, as the frame comes after the screen's
  // elements): Escape on any element of the screen, or Tab past its last
  // one, puts the focus back in the field being edited, its caret where it
  // was; while a popover, a sheet or an alert is shown Escape closes that
  // first.
  const elementsLayer = document.getElementById('elements');
  function editedFrame() {
    for (const entry of frames.values())
      if (entry.visible && entry.editing && !entry.box.inert) return entry;
    return null;
  }
  function lastElementNode() {
    const nodes = Array.from(elementsLayer.querySelectorAll('[data-index]')).filter((node) =>
      node.tabIndex >= 0 && node.closest('[inert]') === null);
    return nodes[nodes.length - 1] ?? null;
  }
  document.addEventListener(
    'keydown',
    (event) => {
      if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return;
      const active = document.activeElement;
      if (!active || !elementsLayer.contains(active)) return;
      const tab = event.key === 'Tab' && !event.shiftKey && active === lastElementNode();
      if (somethingOnTop || (event.key !== 'Escape' && !tab)) return;
      const entry = editedFrame();
      // (Tab does not go into a page dimmed under what lies on top.)
      if (!entry || (tab && entry.iframe.tabIndex === -1)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      entry.iframe.focus();
      entry.iframe.contentWindow?.postMessage({ kind: 'refocus' }, '*');
    },
    { capture: true },
  );

  // Whether an alert, a popover or a sheet is shown (Escape closes it).
  let somethingOnTop = false;
  document.addEventListener('display-frame', (event) => {
    const shown = event.detail.elements ?? [];
    somethingOnTop = shown.some((element) => element.alert !== undefined || element.presented === true);
    if (typeof event.detail.webFrames?.tap === 'string') answeredTap = event.detail.webFrames.tap;
    update(event.detail.webFrames);
    resumeEditing();
  });
})();
