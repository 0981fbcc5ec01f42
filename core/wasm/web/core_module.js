// The web vault module's side towards its worker (core-worker.js), linked in front of the module
// with the core's seams (js_bridge.js). The worker creates the module with these settings:
//   zqrPost(message)          results {type:'result', id, ok, value} and events {type:'event', event, payload}
//   zqrStoreInitial           the page's local storage entries at start, as an object
//   zqrStoreChanged(key, v)   a change to write back to local storage (v null: remove the key)
//   zqrFilesInitial           the store's files (the offline replica) from IndexedDB, as an object
//   zqrFilesChanged(name, t)  a file to write back to IndexedDB (t null: remove it)
function zqrPost(kind, id, ok, name, json) {
  var value = JSON.parse(json);
  Module['zqrPost'](kind === 0 ? { type: 'result', id: id, ok: ok, value: value }
                               : { type: 'event', event: name, payload: value });
}

// Text into memory the module frees (web_core.cpp wipes it first).
function zqrAllocText(text) {
  var lenPtr = _malloc(4);
  var ptr = zqrWriteText(text, lenPtr);
  var len = HEAPU32[lenPtr >> 2];
  _free(lenPtr);
  return [ptr, len];
}

Module['zqrStart'] = function(config) {
  var text = zqrAllocText(JSON.stringify(config));
  var failed = Module['_zqr_start'](text[0], text[1]);
  zqrScheduleDrive();
  return failed === 0;
};

Module['zqrInvoke'] = function(id, command, args) {
  var name = zqrAllocText(command);
  var text = zqrAllocText(JSON.stringify(args === undefined ? {} : args));
  Module['_zqr_invoke'](id, name[0], name[1], text[0], text[1]);
  zqrScheduleDrive();
};

// A change another tab made to local storage.
Module['zqrStoreUpdate'] = function(key, value) {
  if (value === null) zqrStoreValues.delete(key); else zqrStoreValues.set(key, value);
};

// A file another tab's core wrote to IndexedDB (text null: removed there).
Module['zqrFileUpdate'] = function(name, text) {
  if (text === null) zqrFileValues.delete(name); else zqrFileValues.set(name, text);
};
