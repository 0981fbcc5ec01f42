// Helpers the core's web seams (EM_JS functions) share: text in and out of the module's memory,
// and big integers as big-endian bytes. Linked in front of the module with --pre-js.
var zqrTextDecoder = new TextDecoder('utf-8');
var zqrTextEncoder = new TextEncoder();
// BigInt(n) rather than literals: the toolchain's minifier does not know the literal syntax.
var zqrBig = { zero: BigInt(0), one: BigInt(1), four: BigInt(4), eight: BigInt(8), nibble: BigInt(15), byte: BigInt(255) };

// UTF-8 bytes at ptr..ptr+len as a string (ill-formed sequences become U+FFFD).
function zqrReadText(ptr, len) {
  return zqrTextDecoder.decode(HEAPU8.subarray(ptr, ptr + len));
}

// A string as UTF-8 in freshly allocated memory; its length goes to *lenPtr. The caller frees it.
function zqrWriteText(text, lenPtr) {
  var bytes = zqrTextEncoder.encode(text);
  var ptr = _malloc(bytes.length + 1);
  HEAPU8.set(bytes, ptr);
  HEAPU8[ptr + bytes.length] = 0;
  HEAPU32[lenPtr >> 2] = bytes.length;
  return ptr;
}

function zqrReadBigInt(ptr, len) {
  var value = zqrBig.zero;
  for (var i = 0; i < len; i++) value = (value << zqrBig.eight) | BigInt(HEAPU8[ptr + i]);
  return value;
}

// Minimal big-endian bytes (zero is no bytes) in freshly allocated memory.
function zqrWriteBigInt(value, lenPtr) {
  var bytes = [];
  while (value > zqrBig.zero) { bytes.push(Number(value & zqrBig.byte)); value >>= zqrBig.eight; }
  bytes.reverse();
  var ptr = _malloc(bytes.length + 1);
  HEAPU8.set(bytes, ptr);
  HEAPU32[lenPtr >> 2] = bytes.length;
  return ptr;
}

// Derivation inputs (unicode_text_web.cpp). kind: 0 NFKD, 1 upper case, 2 lower case.
function zqrMapSecretText(s, kind) {
  return kind === 0 ? s.normalize('NFKD') : kind === 1 ? s.toUpperCase() : s.toLowerCase();
}

function zqrIsLetterOrDigit(codePoint) {
  return /^[\p{L}\p{N}]$/u.test(String.fromCodePoint(codePoint));
}

// Item text (unicode_services_web.cpp). kind: 0 lower case, 1 upper case, 2 domain to ASCII
// (null when invalid), 3 sort key.
function zqrItemText(s, kind) {
  if (kind === 0) return s.toLowerCase();
  if (kind === 1) return s.toUpperCase();
  if (kind === 2) {
    // The URL parser applies UTS #46 as browsers do; characters that end a host there are left
    // for the caller's own host checks.
    if (/[\/?#\\@:%\s]/.test(s)) return /^[\x00-\x7f]*$/.test(s) ? s.toLowerCase() : null;
    try { return new URL('http://' + s + '/').hostname; } catch (e) { return null; }
  }
  // Three levels, as a collation key has them: letters without accents or case, then the
  // accents, then the case with small letters first.
  var decomposed = s.normalize('NFD');
  var base = decomposed.replace(/\p{M}/gu, '').toLowerCase();
  var swapCase = function(c) { var l = c.toLowerCase(); return c === l ? c.toUpperCase() : l; };
  return base + '\x01' + decomposed.toLowerCase() + '\x01' + Array.from(s).map(swapCase).join('');
}

// The SRP group's arithmetic (srp_arith_web.cpp) modulo N.
// op: 0 a mod N, 1 a^b mod N, 2 a*b mod N, 3 a+b mod N, 4 a-b mod N, 5 a + b*c.
function zqrSrpArith(op, A, B, C, N) {
  var mod = function(x) { var r = x % N; return r < zqrBig.zero ? r + N : r; };
  var pow = function(base, exponent) {
    // Fixed 4-bit windows, each squared four times and multiplied once (by 1 for a zero window),
    // so every exponent of a length takes the same operations.
    var table = [zqrBig.one];
    for (var i = 1; i < 16; i++) table.push(mod(table[i - 1] * base));
    var windows = [];
    for (var e = exponent; e > zqrBig.zero; e >>= zqrBig.four) windows.push(Number(e & zqrBig.nibble));
    var result = zqrBig.one;
    for (var w = windows.length - 1; w >= 0; w--) {
      for (var s = 0; s < 4; s++) result = mod(result * result);
      result = mod(result * table[windows[w]]);
    }
    return result;
  };
  switch (op) {
    case 0: return mod(A);
    case 1: return pow(mod(A), B);
    case 2: return mod(A * B);
    case 3: return mod(A + B);
    case 4: return mod(A - B);
    default: return A + B * C;
  }
}

// HTTP through the page's fetch (http_engine_web.cpp). Each transfer ends with exactly one call of
// the module's zqr_http_finished(id, failure, status, contentType, body); failure is 0 none,
// 1 network, 2 timeout, 3 aborted, as FetchFailure counts them. No cookies, no redirects.
var zqrTransfers = new Map();

function zqrHttpStart(id, method, url, headers, body, timeoutMs) {
  var abort = new AbortController();
  var transfer = { abort: abort, why: 3, timer: 0 };
  zqrTransfers.set(id, transfer);
  if (timeoutMs > 0) {
    transfer.timer = setTimeout(function() { transfer.why = 2; abort.abort(); }, timeoutMs);
  }
  var finish = function(failure, status, contentType, bytes) {
    if (!zqrTransfers.has(id)) return;
    zqrTransfers.delete(id);
    clearTimeout(transfer.timer);
    var type = zqrTextEncoder.encode(contentType);
    var typePtr = _malloc(type.length + 1), bodyPtr = _malloc(bytes.length + 1);
    HEAPU8.set(type, typePtr);
    HEAPU8.set(bytes, bodyPtr);
    Module['_zqr_http_finished'](id, failure, status, typePtr, type.length, bodyPtr, bytes.length);
    zqrScheduleDrive();
  };
  fetch(url, { method: method, headers: headers, body: body, signal: abort.signal,
               credentials: 'omit', redirect: 'manual', cache: 'no-store' })
    .then(function(response) {
      // Headers arrived: the body is read without a limit, as the native engine does.
      clearTimeout(transfer.timer);
      return response.arrayBuffer().then(function(buffer) {
        finish(0, response.status, response.headers.get('content-type') || '', new Uint8Array(buffer));
      });
    })
    .catch(function() {
      finish(abort.signal.aborted ? transfer.why : 1, 0, '', new Uint8Array(0));
    });
}

function zqrHttpCancel(id) {
  var transfer = zqrTransfers.get(id);
  if (transfer) { transfer.why = 3; transfer.abort.abort(); }
}

// Name order (collation_web.cpp): one collator per strength, in the language of the browser.
var zqrCollators = {};
function zqrCompareNames(a, b, loose) {
  var key = loose ? 'loose' : 'strict';
  if (!zqrCollators[key]) {
    zqrCollators[key] = new Intl.Collator(undefined, loose ? { sensitivity: 'base' } : { sensitivity: 'variant', caseFirst: 'lower' });
  }
  var result = zqrCollators[key].compare(a, b);
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

// The core's event loop (core_thread_web.cpp): a drive as soon as the current JavaScript task
// ends whenever something was posted or a fetch finished, and a tick every few milliseconds while
// timers are pending (the browser cannot be asked to wake at asio's next deadline).
var zqrDriveQueued = false;
var zqrTickTimer = 0;
var zqrTickMs = 20;
function zqrRunDrive() {
  zqrDriveQueued = false;
  var more = Module['_zqr_drive']();
  clearTimeout(zqrTickTimer);
  zqrTickTimer = more ? setTimeout(zqrScheduleDrive, zqrTickMs) : 0;
}
function zqrScheduleDrive() {
  if (zqrDriveQueued || !Module['_zqr_drive']) return;
  zqrDriveQueued = true;
  setTimeout(zqrRunDrive, 0);
}

// The device store (device_store_web.cpp): a copy of the page's local storage, which the worker
// hands over at start (Module.zqrStoreInitial); each change goes to Module.zqrStoreChanged
// (value null: the key is removed), which writes it back on the page.
var zqrStoreValues = new Map(Object.entries(Module['zqrStoreInitial'] || {}));
function zqrStoreGet(key) {
  return zqrStoreValues.has(key) ? zqrStoreValues.get(key) : null;
}
function zqrStoreSet(key, value) {
  if (value === null) zqrStoreValues.delete(key); else zqrStoreValues.set(key, value);
  if (Module['zqrStoreChanged']) Module['zqrStoreChanged'](key, value);
}

// The device store's files (the encrypted offline replica): a copy of what the worker read from
// the origin's IndexedDB before the module started (Module.zqrFilesInitial, name to text); each
// change goes to Module.zqrFilesChanged (text null: the file is removed), which writes it there.
var zqrFileValues = new Map(Object.entries(Module['zqrFilesInitial'] || {}));
function zqrFileGet(name) {
  return zqrFileValues.has(name) ? zqrFileValues.get(name) : null;
}
function zqrFileSet(name, text) {
  if (text === null) zqrFileValues.delete(name); else zqrFileValues.set(name, text);
  if (Module['zqrFilesChanged']) Module['zqrFilesChanged'](name, text);
}
