#pragma once
// The glue injected into every page before its first script: the `hostBridge` object over
// WebKit's script-message IPC (handler "zqr"), and the hook the host calls to deliver events.
// WebKit runs user scripts outside the page's content security policy, so no hash is needed.
namespace zqr::host {

inline constexpr const char* kHostScript = R"JS((() => {
  'use strict';
  if (window.hostBridge || !window.webkit || !window.webkit.messageHandlers || !window.webkit.messageHandlers.zqr) return;
  const channel = window.webkit.messageHandlers.zqr;
  const listeners = new Map();
  // WebKit's message serialisation turns typed arrays into plain objects; bytes go as base64.
  const base64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const invoke = (command, args, options) => {
    const message = { cmd: String(command), headers: JSON.stringify((options && options.headers) || {}) };
    if (args instanceof ArrayBuffer) {
      message.raw64 = base64(new Uint8Array(args));
    } else if (ArrayBuffer.isView(args)) {
      message.raw64 = base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      message.json = JSON.stringify(args === undefined ? null : args);
    }
    return channel.postMessage(message).then((reply) => {
      if (reply && reply.ok === true) return reply.value;
      throw reply && 'value' in reply ? reply.value : 'failed';
    });
  };
  const listen = (event, handler) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (e) => handler(e);
    listeners.get(name).add(entry);
    return Promise.resolve(() => listeners.get(name).delete(entry));
  };
  Object.defineProperty(window, '__zqrHostEmit', {
    value: (event, payload) => {
      for (const handler of Array.from(listeners.get(event) || [])) {
        try { handler({ event, payload }); } catch (e) { console.error(e); }
      }
    },
  });
  const bridge = Object.freeze({
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen }),
    app: Object.freeze({ getVersion: () => invoke('plugin:app|version') }),
  });
  Object.defineProperty(window, 'hostBridge', { value: bridge, enumerable: true });
})();)JS";

}  // namespace zqr::host
