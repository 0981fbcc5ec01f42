// The web vault's worker: runs the core module away from the page, so key derivation never
// blocks it. Messages from the page:
//   {type:'start', config:{apiBase, deviceName, platform}, store:{key: value}}
//   {type:'invoke', id, command, args}
//   {type:'storage', key, value}        another tab changed local storage
// Messages to the page: {type:'started'} or {type:'failed', message}; {type:'result', id, ok,
// value}; {type:'event', event, payload}; {type:'store', key, value} to write to local storage.
// The core's files (the encrypted offline replica, too large for local storage) are kept here,
// in the origin's IndexedDB: read whole before the module starts, since the core reads them
// without waiting, and written back after each change, the newest text of a file replacing any
// not yet written. Other tabs' workers hear of each write and read the file again.
importScripts('zqr-core.js');

var core = null;

var files = {
  db: null,
  queued: new Map(),  // name to text (null: remove), not yet handed to a transaction
  busy: false,
  channel: typeof BroadcastChannel === 'function' ? new BroadcastChannel('zqr.files') : null,
};

// The database "zqr", store "files": text by file name. Nothing when IndexedDB is unavailable
// (the core then keeps no replica past this page).
function openFiles() {
  return new Promise(function (resolve) {
    var request;
    try {
      request = indexedDB.open('zqr', 1);
    } catch (e) {
      return resolve(null);
    }
    request.onupgradeneeded = function () { request.result.createObjectStore('files'); };
    request.onsuccess = function () { resolve(request.result); };
    request.onerror = request.onblocked = function () { resolve(null); };
  });
}

function readAllFiles(db) {
  return new Promise(function (resolve) {
    var out = {};
    if (!db) return resolve(out);
    try {
      var request = db.transaction('files', 'readonly').objectStore('files').openCursor();
      request.onsuccess = function () {
        var cursor = request.result;
        if (!cursor) return resolve(out);
        if (typeof cursor.value === 'string') out[String(cursor.key)] = cursor.value;
        cursor.continue();
      };
      request.onerror = function () { resolve(out); };
    } catch (e) {
      resolve(out);
    }
  });
}

function readFile(name) {
  return new Promise(function (resolve) {
    try {
      var request = files.db.transaction('files', 'readonly').objectStore('files').get(name);
      request.onsuccess = function () { resolve(typeof request.result === 'string' ? request.result : null); };
      request.onerror = function () { resolve(undefined); };
    } catch (e) {
      resolve(undefined);
    }
  });
}

function writeFiles() {
  if (files.busy || !files.db || files.queued.size === 0) return;
  var batch = files.queued;
  files.queued = new Map();
  files.busy = true;
  var finished = function (ok) {
    files.busy = false;
    if (ok && files.channel) files.channel.postMessage({ names: Array.from(batch.keys()) });
    writeFiles();
  };
  try {
    var tx = files.db.transaction('files', 'readwrite');
    var store = tx.objectStore('files');
    batch.forEach(function (text, name) {
      if (text === null) store.delete(name); else store.put(text, name);
    });
    tx.oncomplete = function () { finished(true); };
    tx.onerror = tx.onabort = function () { finished(false); };
  } catch (e) {
    finished(false);
  }
}

function fileChanged(name, text) {
  files.queued.set(name, text);
  writeFiles();
}

// Another tab wrote these files: this core sees them as written, unless it has newer text of its
// own still to write.
if (files.channel) {
  files.channel.onmessage = function (e) {
    var names = (e.data && e.data.names) || [];
    if (!core || !files.db) return;
    names.forEach(function (name) {
      if (files.queued.has(name)) return;
      readFile(name).then(function (text) {
        if (text === undefined || files.queued.has(name)) return;
        core.then(function (module) { module.zqrFileUpdate(name, text); }, function () {});
      });
    });
  };
}

function notStarted(id, message) {
  postMessage({ type: 'result', id: id, ok: false, value: { code: 'core_not_started', message: message } });
}

self.onmessage = function (e) {
  var message = e.data || {};
  if (message.type === 'start' && !core) {
    core = openFiles().then(function (db) {
      files.db = db;
      return readAllFiles(db);
    }).then(function (initialFiles) {
      return zqrCreateCore({
        zqrStoreInitial: message.store || {},
        zqrStoreChanged: function (key, value) { postMessage({ type: 'store', key: key, value: value }); },
        zqrFilesInitial: initialFiles,
        zqrFilesChanged: fileChanged,
        zqrPost: function (out) { postMessage(out); },
      });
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
