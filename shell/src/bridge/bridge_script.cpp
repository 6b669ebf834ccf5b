#include "bridge/bridge_script.hpp"

#include <cstdint>

namespace qb::bridge {

namespace {

constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (window.__QUORBELL__ || window.top !== window) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorbell;
  if (!handler) return;
  const key = '@KEY@';
  const post = handler.postMessage.bind(handler);
  const callbacks = new Map();
  let nextCallback = 1;

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  function invoke(command, args, options) {
    const message = { key: key, command: String(command) };
    if (args instanceof ArrayBuffer) args = new Uint8Array(args);
    if (ArrayBuffer.isView(args)) {
      message.body = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      message.headers = (options && options.headers) || {};
    } else {
      message.args = args === undefined || args === null ? {} : args;
    }
    let text;
    try {
      text = JSON.stringify(message);
    } catch (error) {
      return Promise.reject('invalid args for command ' + command + ': ' + error);
    }
    return post(text).then(function (answer) {
      const outcome = JSON.parse(answer);
      if (outcome.ok) return outcome.value;
      throw outcome.error;
    });
  }

  function transformCallback(callback, once) {
    const id = nextCallback++;
    callbacks.set(id, { callback: callback, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, message) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.callback(message);
  }

  Object.defineProperty(window, '__QUORBELL__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, runCallback }),
    writable: false,
    configurable: false,
    enumerable: false
  });

  const opened = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link || !link.href) return;
    const base = document.querySelector('base');
    const target = link.target || (base && base.target) || '';
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch (_) { return; }
    if (!opened.includes(url.protocol)) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(function (error) {
      console.error('Could not open ' + url.href + ': ' + error);
    });
  }, true);
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view caller_key) {
  std::string script(kScript);
  const std::string marker = "@KEY@";
  script.replace(script.find(marker), marker.size(), caller_key);
  return script;
}

std::string callback_script(std::uint64_t handler, const std::string& message_json) {
  return "window.__QUORBELL__ && window.__QUORBELL__.runCallback(" + std::to_string(handler) +
         ", " + message_json + ");";
}

}  // namespace qb::bridge
