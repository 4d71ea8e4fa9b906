// The page around the PC (the elements of web/shell.html). Each run is an instance of its
// own of the module (createLightning): its pictures go onto the canvas, shown at the
// largest whole scale with black bars; keys are queued for it from the moment it starts;
// once its program has ended, the page shows its text screen and log.txt. The page keeps
// its own controls and keys, never the program's: restart, pause (Pause, Alt+P), full
// screen (Alt+Enter) and screenshot (Alt+S); the browser keeps Ctrl or Cmd with any key,
// F5, F11 and F12. A tap on the picture is a key; on the text screen it starts again.
// The address picks the run: ?program=vbeinfo|vbetest, ?frame=N (a still of frame N, the
// pause control plays on), ?frames=N (recorded: window.lightningCapture is a Promise of
// the frame checksum lines). window.lightningDone is a Promise of the current run's exit
// status, window.lightningState what the page knows of it.
(function () {
  'use strict';
  const kQueuedKeys = 64;  // the page keeps no more keys than this waiting for the program
  const kShift = 1, kCtrl = 2, kAlt = 4, kCapsLock = 8;  // as web/lightning.cpp reads them
  const kIdleMs = 2500;  // the controls and the hint stay this long after a move or touch
  const kTapMs = 500, kTapMove = 10;  // a tap: let go within this, moved less (CSS pixels)
  // What ends each program, for the hint; vbeinfo ends by itself.
  const kEnds = {lightning: 'any key or a tap ends', vbetest: 'three keys or taps end'};
  // Code page 437 from 80h: what the text screen shows for the bytes above ASCII.
  const kCodePage437 =
      'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
      'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

  // The module judges the arguments; other parts of the address are left alone.
  const query = new URLSearchParams(location.search);
  const program = query.get('program') || 'lightning';
  const frames = query.get('frames'), still = query.get('frame');
  const args = [];
  if (query.has('program')) args.push('--program', program);
  if (frames !== null) args.push('--frames', frames);
  if (still !== null) args.push('--frame', still);

  const $ = (id) => document.getElementById(id);
  const body = document.body, canvas = $('canvas'), picture = $('picture');
  const context = canvas.getContext('2d', {alpha: false});
  const controls = {restart: $('restart'), pause: $('pause'), fullscreen: $('fullscreen'),
                    screenshot: $('screenshot')};
  const keys = [];
  let run = null;  // the current run
  let shots = 0;   // screenshots taken in this page
  let idleTimer = 0;
  let press = null;  // the pointer pressed outside the controls: where and when

  window.lightningTimings = function () {
    if (!run || run.ended || !run.module._lightning_timings) return null;
    return JSON.parse(run.module.UTF8ToString(run.module._lightning_timings()));
  };
  // The PC's clock in milliseconds; null when no PC runs.
  window.lightningClock = function () {
    if (!run || run.ended || !run.module._lightning_clock_ms) return null;
    return run.module._lightning_clock_ms();
  };

  // ---- the picture ------------------------------------------------------------------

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

  function showPicture(heap, rgba, width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      place();
    }
    const pixels = new Uint8ClampedArray(heap.buffer, rgba, width * height * 4);
    context.putImageData(new ImageData(pixels, width, height), 0, 0);
    const first = run.state.pictures++ === 0;
    if (first) run.state.firstPictureMs = performance.now();
    if (first || run.textMode) {
      run.textMode = false;
      body.classList.remove('loading', 'text');
      update();
    }
  }

  // ---- the text screen --------------------------------------------------------------

  function text(bytes) {
    let out = '';
    for (const byte of bytes) out += byte < 0x80 ? String.fromCharCode(byte) : kCodePage437[byte - 0x80];
    return out;
  }

  function readText(module, path) {
    try {
      return text(module.FS.readFile(path));
    } catch (e) {
      return null;
    }
  }

  function showTextScreen() {
    run.textMode = true;
    body.classList.remove('loading');
    body.classList.add('text');
    update();
  }

  // The run's program has ended (or its PC stopped): its text screen, log.txt, the outcome.
  // A run switched off to start another only settles its promise.
  function ended(r, status, why) {
    if (r.ended) return;
    r.ended = true;
    if (why) r.errors.push(why);
    if (r.retired) {
      r.settle(status);
      return;
    }
    r.state.ended = true;
    r.state.status = status;
    let screen = readText(r.module, '/screen') || '';
    if (r.errors.length) {
      screen += (screen && !screen.endsWith('\n') ? '\n' : '') + r.errors.join('\n');
    }
    $('console').textContent = screen;
    const log = readText(r.module, '/log.txt');
    $('log').textContent = log === null ? '(none)' : log.replace(/\r\n/g, '\n');
    showPaused(r, false);
    showTextScreen();
    if (r.capture) {
      const lines = status === 0 ? readText(r.module, '/framecrc') : null;
      if (lines !== null) {
        r.capture.resolve(lines);
      } else {
        r.capture.reject(new Error(r.errors.join('\n') || 'the program ended with status ' + status));
      }
    }
    r.settle(status);
  }

  // ---- runs -------------------------------------------------------------------------

  function showPaused(r, paused) {
    r.paused = r.state.paused = paused;
    body.classList.toggle('paused', paused);
    update();
  }

  // What an instance of the module calls (web/lightning.cpp). A run switched off before
  // its instance could be told ends at its first call.
  function pageFor(r) {
    const live = () => {
      if (r.retired) r.module._lightning_switch_off();
    };
    return {
      showPicture(heap, rgba, width, height) {
        live();
        showPicture(heap, rgba, width, height);
      },
      showTextScreen() {
        live();
        showTextScreen();
      },
      showPaused(paused) {
        live();
        showPaused(r, paused);
      },
      nextKey() {
        live();
        return keys.shift() || null;
      },
    };
  }

  // A fresh PC and program: the run before is switched off wherever it is.
  function start() {
    if (run && !run.ended) {
      run.retired = true;
      if (run.module._lightning_switch_off) {
        try {
          run.module._lightning_switch_off();
        } catch (e) {
          // How an instance ends: its exit status thrown to the caller.
        }
      }
    }
    const r = {ended: false, retired: false, paused: false, textMode: false, errors: [],
               state: {pictures: 0, firstPictureMs: null, ended: false, status: null,
                       paused: false}};
    window.lightningState = r.state;
    window.lightningDone = new Promise((resolve) => { r.settle = resolve; });
    if (frames !== null) {
      window.lightningCapture = new Promise((resolve, reject) => { r.capture = {resolve, reject}; });
    }
    r.module = {
      arguments: args.slice(),
      print: (line) => r.errors.push(line),
      printErr: (line) => r.errors.push(line),
      onExit: (status) => ended(r, status),
      onAbort: (what) => ended(r, -1, 'the page stopped: ' + what),
      page: pageFor(r),
    };
    run = r;
    update();
    keys.length = 0;
    $('console').textContent = $('log').textContent = '';
    body.classList.remove('text', 'paused');
    body.classList.add('loading');
    active();
    createLightning(r.module).catch(() => {});  // a failure is told to onAbort
  }

  // ---- the page's controls ----------------------------------------------------------

  function running() {
    return run && !run.ended;
  }

  function togglePause() {
    if (running() && run.module._lightning_set_paused) {
      run.module._lightning_set_paused(run.paused ? 0 : 1);
    }
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.fullscreenEnabled) {
      document.documentElement.requestFullscreen({navigationUI: 'hide'}).catch(() => {});
    }
  }

  // The card's picture as the canvas holds it, at 1x, as lightning-NNNN.png; none in text
  // mode.
  function screenshot() {
    if (!running() || run.textMode || run.state.pictures === 0) return;
    const name = 'lightning-' + String(++shots).padStart(4, '0') + '.png';
    canvas.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, 'image/png');
  }

  // The controls as the run stands.
  function update() {
    const shown = running() && run.state.pictures > 0 && !run.textMode;
    controls.pause.disabled = !shown;
    controls.screenshot.disabled = !shown;
    const paused = running() && run.paused;
    controls.pause.setAttribute('aria-pressed', paused);
    controls.pause.setAttribute('aria-label', paused ? 'Go on' : 'Pause');
    controls.fullscreen.setAttribute('aria-pressed', !!document.fullscreenElement);
    $('mark').textContent = still !== null ? 'frame ' + still + ' · paused' : 'paused';
    $('hint').textContent = !running() ? 'a tap runs it again' :
        paused ? 'a tap or Pause goes on' : kEnds[program] || '';
  }

  // The controls and the hint show, and hide again a while after, while a picture is shown
  // (the mark of a pause stays).
  function active() {
    body.classList.remove('idle');
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => body.classList.add('idle'), kIdleMs);
  }

  const actions = {restart: start, pause: togglePause, fullscreen: toggleFullScreen,
                   screenshot: screenshot};
  for (const [id, button] of Object.entries(controls)) {
    button.addEventListener('click', (event) => {
      actions[id]();
      if (event.detail) button.blur();  // clicked: a key later is the program's again
      active();
    });
  }
  if (!document.fullscreenEnabled) controls.fullscreen.hidden = true;
  document.addEventListener('fullscreenchange', () => {
    place();
    update();
  });
  window.addEventListener('resize', place);

  // ---- keys -------------------------------------------------------------------------

  // The page's own keys, as the window's: full screen, pause, screenshot.
  function pageKey(event) {
    if (event.ctrlKey || event.metaKey) return null;
    if (event.code === 'Pause') return togglePause;
    if (!event.altKey) return null;
    if (event.code === 'Enter' || event.code === 'NumpadEnter') return toggleFullScreen;
    if (event.code === 'KeyP') return togglePause;
    if (event.code === 'KeyS') return screenshot;
    return null;
  }

  // The keys the browser keeps for itself.
  function browserKey(event) {
    return event.ctrlKey || event.metaKey || /^F(5|11|12)$/.test(event.code);
  }

  function modifiers(event) {
    return (event.shiftKey ? kShift : 0) | (event.ctrlKey ? kCtrl : 0) |
        (event.altKey ? kAlt : 0) | (event.getModifierState('CapsLock') ? kCapsLock : 0);
  }

  function queueKey(code, key, bits) {
    if (keys.length < kQueuedKeys) keys.push({code, key, modifiers: bits});
  }

  window.addEventListener('keydown', (event) => {
    const own = pageKey(event);
    if (own) {
      event.preventDefault();
      if (!event.repeat) own();
      return;
    }
    if (browserKey(event)) return;
    // Enter and Space on a control are the control's.
    const onControl = event.target.closest && event.target.closest('button, a');
    if (onControl && (event.key === 'Enter' || event.key === ' ')) return;
    if (!running()) return;
    queueKey(event.code || '', event.key || '', modifiers(event));
    event.preventDefault();
  });

  // ---- taps -------------------------------------------------------------------------

  // A tap on the picture is the key a person leaves with (on a paused PC it goes on); on
  // the bars around it, it only shows the controls; on the text screen it starts again.
  function tapped(event) {
    if (body.classList.contains('text')) {
      const selection = window.getSelection();
      if (!selection || selection.isCollapsed) start();
      return;
    }
    if (!running() || event.target !== canvas) return;
    if (run.paused) {
      togglePause();
    } else {
      queueKey('Escape', 'Escape', 0);
    }
  }

  function pressed(event) {
    if (event.target.closest('#controls')) return;
    press = {id: event.pointerId, x: event.clientX, y: event.clientY, at: performance.now()};
    if (event.pointerType !== 'mouse') active();  // the screen was touched
  }

  function released(event) {
    const was = press;
    press = null;
    if (!was || was.id !== event.pointerId || event.target.closest('#controls')) return;
    const moved = Math.hypot(event.clientX - was.x, event.clientY - was.y);
    if (moved < kTapMove && performance.now() - was.at < kTapMs) tapped(event);
  }

  document.addEventListener('pointerdown', pressed);
  document.addEventListener('pointerup', released);
  document.addEventListener('pointercancel', () => { press = null; });
  window.addEventListener('pointermove', (event) => {
    if (event.pointerType === 'mouse') active();
  });
  // A touch held on the picture shows the controls without the menu a long press opens.
  picture.addEventListener('contextmenu', (event) => event.preventDefault());

  if (still !== null) $('loading').textContent = 'computing frame ' + still + '…';
  for (const link of document.querySelectorAll('#programs a')) {
    if (link.dataset.program === program) link.setAttribute('aria-current', 'page');
  }
  if (['lightning', 'vbeinfo', 'vbetest'].includes(program)) document.title = program;
  place();
  start();
})();
