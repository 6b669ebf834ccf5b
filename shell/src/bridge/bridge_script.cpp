/*
 * Holds the two injected scripts as text and fills in the parts known only at run time. In the
 * page, `invoke` numbers a request, stores its promise functions under that number and sends the
 * request as JSON in a DOM event. The private world takes the number off, adds the key, posts the
 * rest and returns the shell's reply text with the number, which the page uses to settle the right
 * promise and drop the entry. Event messages take another path: `callback_script` builds a
 * statement that runs a callback the page registered earlier.
 */
#include "bridge/bridge_script.hpp"

#include <cstdint>

namespace qb::bridge {

namespace {

// Runs in the page's world. Everything it uses is taken while it runs, before any page script,
// so a page that later replaces JSON, Map, Promise or an event method does not change how calls
// travel. It never sees the caller key.
constexpr std::string_view kPageScript = R"JS((function () {
  'use strict';
  if (window.__QUORBELL__ || window.top !== window) return;
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const NewPromise = Promise;
  const then = Promise.prototype.then;
  const NewMap = Map;
  const NewCustomEvent = CustomEvent;
  const NewUint8Array = Uint8Array;
  const NewURL = URL;
  const NewString = String;
  const isView = ArrayBuffer.isView;
  const NewArrayBuffer = ArrayBuffer;
  const isArrayBuffer = function (value) { return value instanceof NewArrayBuffer; };
  const mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapDelete = Map.prototype.delete;
  const subarray = Object.getPrototypeOf(Uint8Array.prototype).subarray;
  const fromCharCode = String.fromCharCode;
  const base64 = btoa;
  const includes = Array.prototype.includes;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  const closest = Element.prototype.closest;
  const querySelector = Document.prototype.querySelector;
  const preventDefault = Event.prototype.preventDefault;
  const consoleError = console.error;
  const doc = document;

  const pending = new NewMap();
  const callbacks = new NewMap();
  let nextCall = 1;
  let nextCallback = 1;

  apply(listen, doc, ['quorbell:answer', function (event) {
    let answer;
    try { answer = parse(apply(detailOf, event, [])); } catch (_) { return; }
    const waiting = apply(mapGet, pending, [answer.id]);
    if (!waiting) return;
    apply(mapDelete, pending, [answer.id]);
    let outcome;
    try { outcome = parse(answer.answer); } catch (error) { waiting.reject(NewString(error)); return; }
    if (outcome.ok) waiting.resolve(outcome.value); else waiting.reject(outcome.error);
  }]);

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += apply(fromCharCode, null, apply(subarray, bytes, [i, i + 0x8000]));
    }
    return base64(text);
  }

  function invoke(command, args, options) {
    const id = nextCall++;
    const name = NewString(command);
    if (isArrayBuffer(args)) args = new NewUint8Array(args);
    let text;
    try {
      // Literals define their fields, so setters a page adds to Object.prototype are not run.
      const message = isView(args)
        ? { id: id, command: name, headers: (options && options.headers) || {},
            body: toBase64(new NewUint8Array(args.buffer, args.byteOffset, args.byteLength)) }
        : { id: id, command: name, args: args === undefined || args === null ? {} : args };
      text = stringify(message);
    } catch (error) {
      return new NewPromise(function (_, reject) { reject('invalid args for command ' + name + ': ' + error); });
    }
    return new NewPromise(function (resolve, reject) {
      apply(mapSet, pending, [id, { resolve: resolve, reject: reject }]);
      apply(dispatch, doc, [new NewCustomEvent('quorbell:call', { detail: text })]);
    });
  }

  function transformCallback(callback, once) {
    const id = nextCallback++;
    apply(mapSet, callbacks, [id, { callback: callback, once: !!once }]);
    return id;
  }

  function unregisterCallback(id) {
    apply(mapDelete, callbacks, [id]);
  }

  function runCallback(id, message) {
    const entry = apply(mapGet, callbacks, [id]);
    if (!entry) return;
    if (entry.once) apply(mapDelete, callbacks, [id]);
    entry.callback(message);
  }

  Object.defineProperty(window, '__QUORBELL__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, runCallback }),
    writable: false,
    configurable: false,
    enumerable: false
  });

  const opened = ['http:', 'https:', 'mailto:', 'tel:'];
  apply(listen, doc, ['click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? apply(closest, event.target, ['a']) : null;
    if (!link || !link.href) return;
    const base = apply(querySelector, doc, ['base']);
    const target = link.target || (base && base.target) || '';
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new NewURL(link.href, doc.baseURI); } catch (_) { return; }
    if (!apply(includes, opened, [url.protocol])) return;
    apply(preventDefault, event, []);
    const href = url.href;
    apply(then, invoke('plugin:opener|open_url', { url: href }), [undefined, function (error) {
      apply(consoleError, console, ['Could not open ' + href + ': ' + error]);
    }]);
  }, true]);
})();
)JS";

// Runs in the private bridge world, which has its own globals: page script can neither reach
// it nor change what it uses. It adds the key to each request and posts it to the shell.
constexpr std::string_view kBridgeWorldScript = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorbellBridge;
  if (!handler) return;
  const key = '@KEY@';
  const post = handler.postMessage.bind(handler);
  const doc = document;

  function answer(id, text) {
    doc.dispatchEvent(new CustomEvent('quorbell:answer', { detail: JSON.stringify({ id: id, answer: text }) }));
  }

  doc.addEventListener('quorbell:call', function (event) {
    const request = event.detail;
    if (typeof request !== 'string') return;
    let message;
    try { message = JSON.parse(request); } catch (_) { return; }
    if (!message || typeof message !== 'object' || typeof message.id !== 'number') return;
    const id = message.id;
    delete message.id;
    message.key = key;
    post(JSON.stringify(message)).then(function (text) { answer(id, text); }, function (error) {
      answer(id, JSON.stringify({ ok: false, error: String(error) }));
    });
  });
})();
)JS";

}  // namespace

// The script does nothing when `__QUORBELL__` already exists, so injecting it twice keeps the
// first set of pending calls. Its `toBase64` builds the text in steps of 0x8000 bytes, because
// spreading a big array over the arguments of one `fromCharCode` call can exceed the engine's
// limit: 70000 bytes go in pieces of 32768, 32768 and 4464. Encoding happens once, over the joined
// text, so padding appears only at the end. Arguments that cannot be serialized reject the promise
// before a pending entry is made.
std::string page_script() { return std::string(kPageScript); }

// The key is pasted unescaped into a single-quoted JavaScript literal, so it must contain no
// quote, backslash or line break; the hex text from `make_caller_key` meets this. The returned
// text contains the key and therefore belongs in kBridgeWorld only, not in the page's world. The
// script also spells out the handler name and both event names itself, so a change to
// kBridgeHandler or to an event name in the page script has to be made there too.
std::string bridge_world_script(std::string_view caller_key) {
  std::string script(kBridgeWorldScript);
  const std::string marker = "@KEY@";
  // Replaces the first marker, and the template contains just one. A 64-character key takes the
  // place of the 5-character marker, so the script grows by 59. Were the marker dropped from the
  // template, `find` would return npos and `replace` would throw std::out_of_range, so no script
  // without a key would be handed out.
  script.replace(script.find(marker), marker.size(), caller_key);
  return script;
}

// `message_json` is inserted as it stands and evaluated as a JavaScript expression, so it must be
// complete, serialized JSON, not plain text. With handler 7 and {"a":1} the call reads
// `runCallback(7, {"a":1})`. The number must be one that `transformCallback` gave out, counting
// from 1; `runCallback` ignores an unknown or unregistered one. A callback registered for a single
// use is removed before it runs, so a message arriving during its run cannot start it again.
std::string callback_script(std::uint64_t handler, const std::string& message_json) {
  // The leading test makes the statement do nothing in a document where the page script has not
  // defined the object, instead of raising a TypeError.
  return "window.__QUORBELL__ && window.__QUORBELL__.runCallback(" + std::to_string(handler) +
         ", " + message_json + ");";
}

}  // namespace qb::bridge
