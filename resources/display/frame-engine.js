// Runs first in every document a web view shows in the browser display (a
// sandboxed frame of the display page; see frames.js). It gives the page
// what the app's pages expect of their engine, over messages to the display
// page, the frame's only way out:
//
// - window.webkit.messageHandlers.NAME.postMessage(body) for the handlers the
//   web view registered (the body goes as JSON);
// - evaluations: the display page posts {kind: 'evaluate', id, script}; the
//   script runs in the page and its value, or its exception's message, goes
//   back;
// - the document's DOMContentLoaded and load;
// - an answer to the display page's "drain" once all posted before it has
//   gone (the program asks for what the pages hold as it quits);
// - keys typed between a tap outside the page ({kind: 'hold', since: when
//   the tap began}) and the program's answer to it ({kind: 'release'}) are
//   held, then typed (characters typed since the tap began that came before
//   the "hold" are taken back and held too);
// - the text of the user's paste, copy or cut, which becomes the app's
//   pasteboard (the display page passes it on only from a field being
//   edited right after the user's input, and the program only from the card
//   editor's page);
// - whether an element that takes typing has the focus ("editing"), so that
//   native code shows the keyboard's accessory view (the card editor's
//   formatting toolbar) while it does;
// - pointer input, so that the app's gesture recognisers on the web view see
//   the touches as on the phone;
// - URLs of the custom schemes the web view registered ("card-attachment:")
//   load through the frame's own path, which native code's handler answers.
//
// The server puts the configuration in window.__frameEngineConfig before
// this script: {handlers: [names], schemes: [names], schemePrefix: path,
// maxPasteBytes: N}.
'use strict';

(() => {
  const config = window.__frameEngineConfig || { handlers: [], schemes: [], schemePrefix: '' };
  delete window.__frameEngineConfig;
  const display = window.parent;
  const post = (message) => display.postMessage(message, '*');

  // What postMessage can carry of a value, as JSON; undefined stays undefined.
  function jsonValue(value) {
    if (value === undefined) return undefined;
    const text = JSON.stringify(value);
    return text === undefined ? undefined : JSON.parse(text);
  }

  // The handlers the web view registered; the display page adds those
  // registered after the document started ({kind: 'handlers', names}).
  const handlers = {};
  function addHandlers(names) {
    for (const name of names) {
      if (typeof name !== 'string' || Object.prototype.hasOwnProperty.call(handlers, name)) continue;
      Object.defineProperty(handlers, name, {
        enumerable: true,
        value: Object.freeze({
          postMessage(body) {
            const value = jsonValue(body);
            post({ kind: 'message', name, body: value === undefined ? null : value });
          },
        }),
      });
    }
  }
  addHandlers(config.handlers);
  Object.defineProperty(window, 'webkit', { value: Object.freeze({ messageHandlers: handlers }), enumerable: false });

  // Keys held (see "hold"), each with when it went down, typed into the
  // field being edited, and the longest they are held.
  let held = null;
  let holdTimer = null;
  const holdWithin = 3000;
  function releaseKeys() {
    clearTimeout(holdTimer);
    const keys = held ?? [];
    held = null;
    const field = document.activeElement;
    if (!takesTyping(field)) return;
    for (const typed of keys) {
      const { key } = typed;
      if (key === 'Backspace') document.execCommand('delete');
      else if (key === 'Enter') document.execCommand(field.isContentEditable ? 'insertParagraph' : 'insertText', false, '\n');
      else document.execCommand('insertText', false, key);
      // (A tap that came after some of them takes those back in turn.)
      typedLately.push(typed);
    }
  }
  // The characters typed lately, with when their keys went down (in the
  // time all pages share): a key pressed after a tap outside the page may
  // reach it before the display page's "hold" does (each takes its own way
  // between the browser's processes), and is then taken back and held.
  let typedLately = [];
  const typedKept = 2000;
  const when = (event) => performance.timeOrigin + event.timeStamp;
  window.addEventListener(
    'keydown',
    (event) => {
      if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return;
      const key = event.key;
      if ([...key].length !== 1 && key !== 'Enter' && key !== 'Backspace') return;
      const at = when(event);
      if (!held) {
        typedLately = typedLately.filter((typed) => typed.at > at - typedKept);
        typedLately.push({ key, at });
        return;
      }
      event.preventDefault();
      event.stopImmediatePropagation();
      held.push({ key, at });
    },
    { capture: true },
  );
  // Takes back the characters typed, last first, whose keys went down at or
  // after `since` while the caret stayed after them; they come first among
  // the keys held.
  function takeBackTypedSince(since) {
    const late = typedLately.filter((typed) => typed.at >= since);
    typedLately = typedLately.filter((typed) => typed.at < since);
    const field = document.activeElement;
    const taken = [];
    while (late.length > 0 && takesTyping(field)) {
      const typed = late[late.length - 1];
      if (typed.key === 'Enter' || typed.key === 'Backspace' || !caretFollows(field, typed.key)) break;
      document.execCommand('delete');
      taken.unshift(typed);
      late.pop();
    }
    return taken;
  }
  // Whether the text just before the caret (collapsed) is the character.
  function caretFollows(field, character) {
    let before;
    if (field.isContentEditable) {
      const selection = document.getSelection();
      if (!selection || !selection.isCollapsed || selection.anchorNode?.nodeType !== Node.TEXT_NODE) return false;
      before = selection.anchorNode.data.slice(0, selection.anchorOffset);
    } else {
      if (field.selectionStart !== field.selectionEnd) return false;
      before = field.value.slice(0, field.selectionStart);
    }
    return before.endsWith(character) || (character === ' ' && before.endsWith('\u00a0'));
  }

  window.addEventListener('message', (event) => {
    const data = event.data;
    if (event.source !== display || !data) return;
    if (data.kind === 'handlers' && Array.isArray(data.names)) {
      event.stopImmediatePropagation();
      addHandlers(data.names);
      return;
    }
    // The display page asks for everything this page has posted: the
    // answer comes after it.
    if (data.kind === 'drain') {
      event.stopImmediatePropagation();
      post({ kind: 'drained', id: data.id });
      return;
    }
    // The display page holds the keys typed into this page from a tap
    // outside it until the program has answered that tap ("hold", then
    // "release"): what the tap does here (a formatting command) comes first.
    if (data.kind === 'hold' || data.kind === 'release') {
      event.stopImmediatePropagation();
      if (data.kind === 'hold') {
        held ??= [];
        if (Number.isFinite(data.since)) held.unshift(...takeBackTypedSince(data.since));
        clearTimeout(holdTimer);
        holdTimer = setTimeout(releaseKeys, holdWithin);
      } else {
        releaseKeys();
      }
      return;
    }
    if (data.kind === 'refocus') {
      event.stopImmediatePropagation();
      refocus();
      return;
    }
    if (data.kind !== 'evaluate') return;
    event.stopImmediatePropagation();
    let value;
    try {
      value = (0, eval)(String(data.script));
    } catch (error) {
      post({ kind: 'result', id: data.id, error: error instanceof Error ? `${error.name}: ${error.message}` : String(error) });
      return;
    }
    try {
      if (typeof value === 'function' || typeof value === 'symbol' || (typeof value === 'object' && value instanceof Node))
        throw new TypeError('unsupported');
      post({ kind: 'result', id: data.id, value: jsonValue(value) });
    } catch (error) {
      post({ kind: 'result', id: data.id, code: 5, error: 'JavaScript execution returned a result of an unsupported type' });
    }
  });

  // A paste's text becomes the app's pasteboard first, as the phone's
  // pasteboard holds what the user copied: the page's paste handling asks
  // native code for it right after.
  // A text larger than the display page may send (config.maxPasteBytes,
  // as JSON) is not pasted at all: the field stays as it is, and native
  // code is told its size (it tells the user).
  window.addEventListener(
    'paste',
    (event) => {
      const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
      const bytes = config.maxPasteBytes ? new TextEncoder().encode(JSON.stringify(text)).length : 0;
      if (bytes > config.maxPasteBytes) {
        event.preventDefault();
        event.stopImmediatePropagation();
        post({ kind: 'pasteboard', refusedBytes: bytes });
        return;
      }
      post({ kind: 'pasteboard', text });
    },
    { capture: true },
  );
  // What the user copies or cuts is the pasteboard's too, as on the phone.
  for (const type of ['copy', 'cut'])
    window.addEventListener(type, () => post({ kind: 'pasteboard', text: String(document.getSelection() ?? '') }), { capture: true });

  // An element takes typing when it is content-editable, a text area or an
  // input of text. The focus may leave the frame for the display page (a tap
  // on the accessory view over it) without ending the editing: the element
  // keeps its caret, as a web view keeps its first responder when a bar is
  // tapped; only another element, or none, in the frame ends it.
  const nonTextInputs = new Set(['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit']);
  function takesTyping(element) {
    if (!element || element === document.body || element === document.documentElement) return false;
    if (element.isContentEditable || element instanceof HTMLTextAreaElement) return !element.readOnly;
    return element instanceof HTMLInputElement && !element.readOnly && !nonTextInputs.has(element.type);
  }
  // The keyboard's Tab or Shift+Tab out of the frame onto the accessory
  // view (the display page's elements) takes the browser's focus from the
  // field itself, not only from the frame: the editing goes on all the same,
  // as after a tap there, and the field with its caret is kept for the
  // display page's "refocus" (Escape, or Tab past the accessory's last item).
  let editing = false;
  let left = null;
  // A field that gets the focus again is reported again: the display page
  // forgets the editing of a frame it hid.
  function reportEditing(event) {
    const active = document.activeElement;
    let now = takesTyping(active);
    if (now) left = null;
    else if (left && left.field.isConnected && takesTyping(left.field) && !document.hasFocus() && caretIn(left.field)) now = true;
    if (now === editing && !(now && event?.type === 'focusin')) return;
    editing = now;
    if (!now) left = null;
    post({ kind: 'editing', editing: now });
  }
  // (The page ends such an editing by taking the caret away.)
  function caretIn(field) {
    const selection = document.getSelection();
    return selection !== null && selection.rangeCount > 0 && field.contains(selection.getRangeAt(0).startContainer);
  }
  document.addEventListener('selectionchange', () => {
    if (left && editing) reportEditing();
  });
  window.addEventListener('focusin', reportEditing, true);
  // The focus moves on after focusout: look once it has.
  window.addEventListener(
    'focusout',
    (event) => {
      if (takesTyping(event.target)) {
        const selection = document.getSelection();
        const range = selection && selection.rangeCount > 0 ? selection.getRangeAt(0).cloneRange() : null;
        left = { field: event.target, range };
      }
      setTimeout(reportEditing, 0);
    },
    true,
  );
  // The field left for the display page takes the focus again, its caret
  // where it was.
  function refocus() {
    if (!left || !left.field.isConnected || !takesTyping(left.field)) return;
    const { field, range } = left;
    if (document.activeElement !== field) field.focus({ preventScroll: true });
    // (A caret still in the field stays as it is, with the formatting a
    // command from the toolbar gave what is typed next.)
    if (!caretIn(field) && range && field.contains(range.startContainer)) {
      const selection = document.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
    }
  }

  document.addEventListener('DOMContentLoaded', () => post({ kind: 'event', event: 'DOMContentLoaded' }), { once: true });
  window.addEventListener('load', () => post({ kind: 'event', event: 'load' }), { once: true });

  for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel']) {
    window.addEventListener(
      type,
      (event) => {
        if (!event.isPrimary || (type === 'pointermove' && event.buttons === 0)) return;
        post({ kind: 'pointer', phase: type.slice(7), x: event.clientX, y: event.clientY });
      },
      { capture: true, passive: true },
    );
  }

  // Custom scheme URLs in attributes load through the frame's path.
  const schemes = config.schemes.map((scheme) => `${scheme}:`);
  const attributes = ['src', 'href', 'poster'];
  const isSchemeURL = (value) => typeof value === 'string' && schemes.some((scheme) => value.toLowerCase().startsWith(scheme));
  const throughFrame = (value) => (isSchemeURL(value) ? config.schemePrefix + value : value);
  function rewrite(element) {
    for (const name of attributes) {
      const value = element.getAttribute(name);
      if (isSchemeURL(value)) element.setAttribute(name, throughFrame(value));
    }
  }
  // An element that script gives such a URL takes the frame's path at once:
  // the browser starts loading an image when its source is set, before the
  // element is in the document, and it neither knows the scheme nor may
  // load it.
  if (schemes.length > 0) {
    const setAttribute = Element.prototype.setAttribute;
    Element.prototype.setAttribute = function (name, value) {
      const url = attributes.includes(String(name).toLowerCase());
      return setAttribute.call(this, name, url ? throughFrame(String(value)) : value);
    };
    const properties = [
      [HTMLImageElement, 'src'], [HTMLSourceElement, 'src'], [HTMLMediaElement, 'src'], [HTMLTrackElement, 'src'],
      [HTMLVideoElement, 'poster'], [HTMLInputElement, 'src'], [HTMLAnchorElement, 'href'], [HTMLLinkElement, 'href'],
    ];
    for (const [type, name] of properties) {
      const property = Object.getOwnPropertyDescriptor(type.prototype, name);
      if (!property?.set) continue;
      Object.defineProperty(type.prototype, name, {
        ...property,
        set(value) {
          property.set.call(this, throughFrame(String(value)));
        },
      });
    }
  }
  function rewriteTree(root) {
    if (root.nodeType !== Node.ELEMENT_NODE) return;
    rewrite(root);
    for (const element of root.querySelectorAll('[src],[href],[poster]')) rewrite(element);
  }
  if (schemes.length > 0) {
    new MutationObserver((records) => {
      for (const record of records) {
        if (record.type === 'attributes') rewrite(record.target);
        else for (const node of record.addedNodes) rewriteTree(node);
      }
    }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: attributes });
  }
})();
