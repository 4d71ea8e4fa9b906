// The page's side of the canvas front-end (front/canvas.*), run before the module starts:
// pictures onto the canvas, integer-scaled and letterboxed; key events queued from the
// moment the page loads; and, once the program has ended, its text screen and log.txt.
// ?frames=N records instead, and window.lightningCapture is a Promise of the frame
// checksum lines. window.lightningDone is a Promise of the program's exit status.

var LightningPage = (function () {
  'use strict';
  const kQueuedKeys = 64;  // the page keeps no more keys than this waiting for the program
  const kShift = 1, kCtrl = 2, kAlt = 4, kCapsLock = 8;  // as web/lightning.cpp reads them
  // Code page 437 from 80h: what the text screen shows for the bytes above ASCII.
  const kCodePage437 =
      'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
      'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

  const frames = new URLSearchParams(location.search).get('frames');
  const keys = [];
  const state = {pictures: 0, firstPictureMs: null, ended: false, status: null};
  const errors = [];  // what the PC itself said on its way out (a fatal stop)
  let canvas, context;
  let settle = null, settleCapture = null;

  window.lightningState = state;
  window.lightningDone = new Promise((resolve) => { settle = resolve; });
  if (frames !== null) {
    window.lightningCapture = new Promise((resolve, reject) => {
      settleCapture = {resolve, reject};
    });
  }
  window.lightningTimings = function () {
    return state.ended ? null : JSON.parse(UTF8ToString(_lightning_timings()));
  };

  // The largest whole scale that fits the window in device pixels, else shrunk to fit.
  function place() {
    const ratio = window.devicePixelRatio || 1;
    const areaWidth = Math.floor(window.innerWidth * ratio);
    const areaHeight = Math.floor(window.innerHeight * ratio);
    const width = canvas.width, height = canvas.height;
    const scale = Math.min(Math.floor(areaWidth / width), Math.floor(areaHeight / height));
    let shownWidth = width * scale, shownHeight = height * scale;
    if (scale < 1) {
      const byWidth = areaWidth * height <= areaHeight * width;
      shownWidth = byWidth ? areaWidth : Math.floor(areaHeight * width / height);
      shownHeight = byWidth ? Math.floor(areaWidth * height / width) : areaHeight;
    }
    canvas.style.width = shownWidth / ratio + 'px';
    canvas.style.height = shownHeight / ratio + 'px';
  }

  function modifiers(event) {
    return (event.shiftKey ? kShift : 0) | (event.ctrlKey ? kCtrl : 0) |
        (event.altKey ? kAlt : 0) | (event.getModifierState('CapsLock') ? kCapsLock : 0);
  }

  window.addEventListener('keydown', (event) => {
    if (state.ended) return;
    if (keys.length < kQueuedKeys) {
      keys.push({code: event.code || '', key: event.key || '', modifiers: modifiers(event)});
    }
    // The browser keeps its own shortcuts and function keys.
    if (!event.ctrlKey && !event.metaKey && !/^F\d+$/.test(event.code)) event.preventDefault();
  });
  window.addEventListener('resize', place);
  // The script comes after the page's elements.
  canvas = document.getElementById('canvas');
  context = canvas.getContext('2d', {alpha: false});
  place();

  function text(bytes) {
    let out = '';
    for (const byte of bytes) out += byte < 0x80 ? String.fromCharCode(byte) : kCodePage437[byte - 0x80];
    return out;
  }

  function readText(path) {
    try {
      return text(FS.readFile(path));
    } catch (e) {
      return null;
    }
  }

  function showTextScreen() {
    document.body.classList.add('text');
  }

  // The program has ended (or the PC stopped): its text screen, log.txt, the outcome.
  function ended(status, why) {
    if (state.ended) return;
    state.ended = true;
    state.status = status;
    if (why) errors.push(why);
    let screen = readText('/screen') || '';
    if (errors.length) screen += (screen && !screen.endsWith('\n') ? '\n' : '') + errors.join('\n');
    document.getElementById('console').textContent = screen;
    const log = readText('/log.txt');
    document.getElementById('log').textContent = log === null ? '(none)' : log.replace(/\r\n/g, '\n');
    showTextScreen();
    if (settleCapture) {
      const lines = status === 0 ? readText('/framecrc') : null;
      if (lines !== null) {
        settleCapture.resolve(lines);
      } else {
        settleCapture.reject(new Error(errors.join('\n') || 'the program ended with status ' + status));
      }
    }
    settle(status);
  }

  Module.arguments = frames !== null ? ['--frames', frames] : [];
  Module.print = (line) => errors.push(line);
  Module.printErr = (line) => errors.push(line);
  Module.onExit = (status) => ended(status);
  Module.onAbort = (what) => ended(-1, 'the page stopped: ' + what);

  return {
    showPicture(heap, rgba, width, height) {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        place();
      }
      const pixels = new Uint8ClampedArray(heap.buffer, rgba, width * height * 4);
      context.putImageData(new ImageData(pixels, width, height), 0, 0);
      if (state.pictures++ === 0) state.firstPictureMs = performance.now();
      document.body.classList.remove('text');
    },
    showTextScreen,
    nextKey() {
      return keys.shift() || null;
    },
  };
})();
