// The web vault's worker: runs the core module away from the page, so key derivation never
// blocks it. Messages from the page:
//   {type:'start', config:{apiBase, deviceName, platform}, store:{key: value}}
//   {type:'invoke', id, command, args}
//   {type:'storage', key, value}        another tab changed local storage
// Messages to the page: {type:'started'} or {type:'failed', message}; {type:'result', id, ok,
// value}; {type:'event', event, payload}; {type:'store', key, value} to write to local storage.
importScripts('zqr-core.js');

var core = null;

function notStarted(id, message) {
  postMessage({ type: 'result', id: id, ok: false, value: { code: 'core_not_started', message: message } });
}

self.onmessage = function (e) {
  var message = e.data || {};
  if (message.type === 'start' && !core) {
    core = zqrCreateCore({
      zqrStoreInitial: message.store || {},
      zqrStoreChanged: function (key, value) { postMessage({ type: 'store', key: key, value: value }); },
      zqrPost: function (out) { postMessage(out); },
    }).then(function (module) {
      if (!module.zqrStart(message.config)) throw new Error('The web vault was started without a service address.');
      postMessage({ type: 'started' });
      return module;
    });
    core.catch(function (reason) {
      postMessage({ type: 'failed', message: String((reason && reason.message) || reason) });
    });
  } else if (message.type === 'invoke') {
    if (!core) return notStarted(message.id, 'The web vault’s core has not started.');
    core.then(function (module) { module.zqrInvoke(message.id, message.command, message.args); },
              function (reason) { notStarted(message.id, String((reason && reason.message) || reason)); });
  } else if (message.type === 'storage' && core) {
    core.then(function (module) { module.zqrStoreUpdate(message.key, message.value); }, function () {});
  }
};
