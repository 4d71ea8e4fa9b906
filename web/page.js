// The page around the PC (the elements of web/shell.html). Each run is an instance of its
// own of the module (createLightning): its pictures go onto the canvas, shown at the
// largest whole scale with black bars; keys are queued for it while it runs; once its
// program has ended, the page shows its text screen and log.txt. The page keeps its own
// controls and keys, never the program's: restart, pause (Pause, Alt+P), full screen
// (Alt+Enter), screenshot (Alt+S), softened flashes and, paused, a link to the frame; Tab
// reaches the controls; the browser keeps Ctrl or Cmd with any key, F5, F11 and F12. A tap
// on the picture is a key; on the text screen it starts again.
//
// The demo flashes the whole screen white several times a second: before it first moves
// the page shows a warning (the figure counted at build time from the demo's own frames,
// lightningFlashes) over a still of its first frame, and nothing moves until the person
// chooses to play. The choice is remembered in the browser, unless the system asks for
// reduced motion: then the warning shows every time, and the flashes are softened unless
// the person chose otherwise.
//
// The address picks the run: ?program=vbeinfo|vbetest, ?frame=N (a still of frame N,
// computed on the virtual clock with its progress shown, stopped by any key or a tap; the
// pause control plays on), ?frames=N (recorded: window.lightningCapture is a Promise of
// the frame checksum lines). window.lightningDone is a Promise of the current run's exit
// status, window.lightningState what the page knows of it.
(function () {
  'use strict';
  const kQueuedKeys = 64;  // the page keeps no more keys than this waiting for the program
  const kShift = 1, kCtrl = 2, kAlt = 4, kCapsLock = 8;  // as web/lightning.cpp reads them
  const kIdleMs = 2500;  // the controls and the hint stay this long after a move or touch
  const kTapMs = 500, kTapMove = 10;  // a tap: let go within this, moved less (CSS pixels)
  const kGoOn = 0, kHold = 1, kStopHere = 2;  // what a run on its way to a still is told
  // A still further than this is asked about first, judged on the speed of the first moment.
  const kFarMs = 60000, kJudgeMs = 250;
  const kSeenKey = 'lightning.warning', kSoftenKey = 'lightning.softened';  // local storage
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
  const flashes = program === 'lightning' && frames === null;  // a run that may flash

  const $ = (id) => document.getElementById(id);
  const body = document.body, canvas = $('canvas'), picture = $('picture');
  // Desynchronized: each picture goes to the screen without the page's own compositing of it
  // (the card is not synchronised with the display's refresh either), which halves what
  // the browser spends a picture.
  const context = canvas.getContext('2d', {alpha: false, desynchronized: true});
  const controls = {restart: $('restart'), pause: $('pause'), fullscreen: $('fullscreen'),
                    screenshot: $('screenshot'), soften: $('soften'), link: $('link')};
  // The page's vector module (web/simd_kernel.cpp), where the browser runs WebAssembly SIMD:
  // compiled once, instantiated over each run's memory when the run asks for it.
  const kernel = (() => {
    try {
      const bytes = Uint8Array.from(atob(lightningSimdKernel), (c) => c.charCodeAt(0));
      return WebAssembly.validate(bytes) ? new WebAssembly.Module(bytes) : null;
    } catch (e) {
      return null;
    }
  })();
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

  // ---- what this browser remembers ----------------------------------------------------

  function stored(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (e) {
      return null;  // storage refused: nothing remembered
    }
  }

  function store(key, value) {
    try {
      window.localStorage.setItem(key, value);
    } catch (e) {
      // Not remembered: the next visit asks again.
    }
  }

  function reducedMotion() {
    return !!window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  }

  let softened = stored(kSoftenKey) !== null ? stored(kSoftenKey) === 'on' : reducedMotion();

  // Whether the run must show the warning before it moves.
  function mustWarn(r) {
    return flashes && !r.played && (reducedMotion() || stored(kSeenKey) !== 'seen');
  }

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

  // The module's RGBA picture onto the canvas, at the canvas's own size. The view of the
  // module's memory is kept from one picture to the next while that memory stays.
  function showPicture(r, heap, rgba, width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      place();
    }
    if (!r.image || r.image.data.buffer !== heap.buffer || r.imageAt !== rgba ||
        r.image.width !== width || r.image.height !== height) {
      r.image = new ImageData(new Uint8ClampedArray(heap.buffer, rgba, width * height * 4),
                              width, height);
      r.imageAt = rgba;
    }
    context.putImageData(r.image, 0, 0);
    const first = r.state.pictures++ === 0;
    if (first) r.state.firstPictureMs = performance.now();
    if (first || r.textMode) {
      r.textMode = false;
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
    body.classList.remove('loading', 'reaching');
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
    showPaused(r, false, null);
    showNotice(false);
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

  // ---- the warning ------------------------------------------------------------------

  function showNotice(shown) {
    const was = body.classList.contains('warning');
    body.classList.toggle('warning', shown);
    if (shown && !was) $('play').focus();
    update();
  }

  // The person chose to play: remembered unless the system asks for reduced motion, and
  // the run goes on (at once, or as soon as its still is there).
  function play() {
    if (!reducedMotion()) store(kSeenKey, 'seen');
    showNotice(false);
    if (!running()) return;
    run.played = true;
    if (run.paused) {
      setPaused(false);
    } else {
      run.playOnStill = true;
    }
  }

  function setSoftened(on) {
    softened = on;
    store(kSoftenKey, on ? 'on' : 'off');
    if (running() && run.module._lightning_set_softened) run.module._lightning_set_softened(on ? 1 : 0);
    update();
  }

  // ---- on the way to a far frame ------------------------------------------------------

  function duration(ms) {
    const s = Math.round(ms / 1000);
    if (s < 60) return s + ' s';
    if (s < 3600) return Math.round(s / 60) + ' min';
    if (s < 86400) return Math.floor(s / 3600) + ' h ' + Math.round((s % 3600) / 60) + ' min';
    return Math.round(s / 86400).toLocaleString('en-US') + ' days';
  }

  // The run has reached frame `reached` of `frame`: its progress shown, the time left
  // judged on the speed so far; a frame more than a minute away is asked about first.
  function reaching(r, reached, frame) {
    if (r.stopReaching) return kStopHere;
    const now = performance.now();
    if (!r.reach) {
      r.reach = {fromMs: now, from: reached, asking: false, answered: false};
      body.classList.add('reaching');
    }
    const took = now - r.reach.fromMs;
    const speed = (reached - r.reach.from) / Math.max(took, 1);  // frames a millisecond
    const leftMs = speed > 0 ? (frame - reached) / speed : Infinity;
    const count = (n) => n.toLocaleString('en-US');
    $('loading-text').textContent = 'computing frame ' + count(frame) + ': ' + count(reached) +
        ' reached' + (took >= kJudgeMs && isFinite(leftMs) ? ', about ' + duration(leftMs) + ' left' : '');
    if (!r.reach.answered && took >= kJudgeMs && leftMs > kFarMs) {
      if (!r.reach.asking) {
        r.reach.asking = true;
        $('far').textContent = 'Frame ' + count(frame) + ' is about ' + duration(leftMs) +
            ' away. Compute it anyway, or stop here and play on from frame ' + count(reached) + '?';
        $('far').hidden = $('reach-on').hidden = false;
        $('reach-on').focus();
      }
      return kHold;
    }
    return kGoOn;
  }

  function computeOn() {
    if (!running() || !run.reach) return;
    run.reach.answered = true;
    run.reach.asking = false;
    $('far').hidden = $('reach-on').hidden = true;
  }

  // The way to the still is abandoned: the frame reached is shown, and plays on from there
  // unless the warning must come first.
  function stopReaching() {
    if (!running() || !run.reach || run.stopReaching) return;
    run.stopReaching = true;
    run.playOnStill = true;
  }

  function isReaching() {
    return running() && body.classList.contains('reaching');
  }

  // ---- runs -------------------------------------------------------------------------

  function showPaused(r, paused, frame) {
    r.paused = r.state.paused = paused;
    r.frame = r.state.frame = frame;
    body.classList.toggle('paused', paused);
    if (paused && body.classList.contains('reaching')) {
      body.classList.remove('reaching');
      $('far').hidden = $('reach-on').hidden = true;
    }
    update();
    if (paused && r.playOnStill) {
      r.playOnStill = false;
      if (mustWarn(r)) {
        showNotice(true);
      } else {
        setPaused(false);
      }
    }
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
        showPicture(r, heap, rgba, width, height);
      },
      showTextScreen() {
        live();
        showTextScreen();
      },
      showPaused(paused, frame) {
        live();
        showPaused(r, paused, frame);
      },
      nextKey() {
        live();
        return keys.shift() || null;
      },
      reaching(reached, frame) {
        live();
        return reaching(r, reached, frame);
      },
      // The vector module over the run's memory, if the browser has it: this.kernel.
      useKernel(memory) {
        if (!kernel) return false;
        this.kernel = new WebAssembly.Instance(kernel, {env: {memory}}).exports;
        r.state.simd = true;
        return true;
      },
    };
  }

  // A fresh PC and program: the run before is switched off wherever it is. A run that
  // must warn first starts as a still of its first frame, behind the warning.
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
               played: false, frame: null,
               state: {pictures: 0, firstPictureMs: null, ended: false, status: null,
                       paused: false, frame: null, simd: false}};
    const warned = still === null && mustWarn(r);
    const runArgs = args.concat(warned ? ['--frame', '0'] : [], softened ? ['--softened'] : []);
    window.lightningState = r.state;
    window.lightningDone = new Promise((resolve) => { r.settle = resolve; });
    if (frames !== null) {
      window.lightningCapture = new Promise((resolve, reject) => { r.capture = {resolve, reject}; });
      window.lightningCapture.catch(() => {});  // told to whoever awaits it, not as uncaught
    }
    r.module = {
      arguments: runArgs,
      print: (line) => r.errors.push(line),
      printErr: (line) => r.errors.push(line),
      onExit: (status) => ended(r, status),
      onAbort: (what) => ended(r, -1, 'the page stopped: ' + what),
      page: pageFor(r),
    };
    run = r;
    keys.length = 0;
    $('console').textContent = $('log').textContent = '';
    $('loading-text').textContent = still !== null ? 'computing frame ' + still + '…' : 'loading…';
    body.classList.remove('text', 'paused', 'reaching');
    body.classList.add('loading');
    showNotice(warned);
    active();
    createLightning(r.module).catch(() => {});  // a failure is told to onAbort
  }

  // ---- the page's controls ----------------------------------------------------------

  function running() {
    return run && !run.ended;
  }

  function setPaused(paused) {
    if (running() && run.module._lightning_set_paused) run.module._lightning_set_paused(paused ? 1 : 0);
  }

  // Pauses or goes on; going on, the first time, warns first where it must.
  function togglePause() {
    if (!running()) return;
    if (run.paused && mustWarn(run)) {
      showNotice(true);
    } else {
      setPaused(!run.paused);
    }
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.fullscreenEnabled) {
      document.documentElement.requestFullscreen({navigationUI: 'hide'}).catch(() => {});
    }
  }

  // The card's picture at 1x in exact colours, softened or not on the canvas, as
  // lightning-NNNN.png; none in text mode.
  function screenshot() {
    if (!running() || run.textMode || run.state.pictures === 0) return;
    const m = run.module;
    const rgba = m._lightning_exact_picture && m._lightning_exact_picture();
    if (!rgba) return;
    const width = canvas.width, height = canvas.height;
    const shot = document.createElement('canvas');
    shot.width = width;
    shot.height = height;
    const exact = new Uint8ClampedArray(m.HEAPU8.buffer, rgba, width * height * 4).slice();
    shot.getContext('2d').putImageData(new ImageData(exact, width, height), 0, 0);
    const name = 'lightning-' + String(++shots).padStart(4, '0') + '.png';
    shot.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, 'image/png');
  }

  // The address of the frame the paused run shows: copied, and the page's own address
  // becomes it (without loading it again).
  function linkToFrame() {
    if (!running() || !run.paused || run.frame === null) return;
    const search = '?frame=' + run.frame;
    const address = location.href.replace(/[?#].*$/, '') + search;
    try {
      history.replaceState(null, '', search);
    } catch (e) {
      // An address the browser will not change (some file: pages): the copy stays.
    }
    const said = (what) => { $('mark').textContent = 'frame ' + run.frame + ' · ' + what; };
    const copied = navigator.clipboard && navigator.clipboard.writeText ?
        navigator.clipboard.writeText(address) : Promise.reject(new Error('no clipboard'));
    copied.then(() => said('link copied'), () => said('link: ' + address));
  }

  // The controls as the run stands.
  function update() {
    const shown = running() && run.state.pictures > 0 && !run.textMode;
    controls.pause.disabled = !shown;
    controls.screenshot.disabled = !shown;
    const paused = running() && run.paused;
    const frame = paused && program === 'lightning' ? run.frame : null;
    controls.pause.setAttribute('aria-pressed', paused);
    controls.pause.setAttribute('aria-label', paused ? 'Go on' : 'Pause');
    controls.fullscreen.setAttribute('aria-pressed', !!document.fullscreenElement);
    controls.soften.setAttribute('aria-pressed', softened);
    controls.soften.hidden = !flashes;
    controls.link.hidden = frame === null;
    $('soften-choice').checked = softened;
    body.classList.toggle('softened', softened && flashes);
    $('mark').textContent = frame !== null ? 'frame ' + frame + ' · paused' : 'paused';
    $('hint').textContent = !running() ? 'a tap runs it again' :
        paused ? 'a tap or Pause goes on' :
        kEnds[program] ? kEnds[program] + ' · Tab reaches the controls' : '';
  }

  // The controls and the hint show, and hide again a while after, while a picture is shown
  // (the mark of a pause stays).
  function active() {
    body.classList.remove('idle');
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => body.classList.add('idle'), kIdleMs);
  }

  const actions = {restart: start, pause: togglePause, fullscreen: toggleFullScreen,
                   screenshot: screenshot, soften: () => setSoftened(!softened),
                   link: linkToFrame};
  for (const [id, button] of Object.entries(controls)) {
    button.addEventListener('click', (event) => {
      actions[id]();
      if (event.detail) button.blur();  // clicked: a key later is the program's again
      active();
    });
  }
  $('play').addEventListener('click', play);
  $('soften-choice').addEventListener('change', (event) => setSoftened(event.target.checked));
  $('reach-on').addEventListener('click', computeOn);
  $('reach-stop').addEventListener('click', stopReaching);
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

  // Keys held with others, which put nothing in the keyboard's buffer alone.
  function modifierOnly(event) {
    return /^(Shift|Control|Alt|AltGraph|Meta|CapsLock|NumLock|ScrollLock)$/.test(event.key);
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
    // Tab moves the focus among the controls, which show, as on any page: the program,
    // which ends on any key, does without it.
    if (event.key === 'Tab' && !event.altKey) {
      active();
      return;
    }
    // Enter and Space on a control are the control's; the warning's keys are its own.
    const onControl = event.target.closest && event.target.closest('button, a, input');
    if (onControl && (event.key === 'Enter' || event.key === ' ')) return;
    if (body.classList.contains('warning') || !running() || modifierOnly(event)) return;
    event.preventDefault();
    if (isReaching()) {
      stopReaching();
      return;
    }
    // A paused PC's keyboard is held too: nothing waits for the program when it goes on.
    if (run.paused) return;
    queueKey(event.code || '', event.key || '', modifiers(event));
  });

  // ---- taps -------------------------------------------------------------------------

  // A tap on the picture is the key a person leaves with (on a paused PC it goes on); on
  // the bars around it, it only shows the controls; on the text screen it starts again.
  // On the way to a far frame, a tap anywhere stops there.
  function tapped(event) {
    if (body.classList.contains('text')) {
      const selection = window.getSelection();
      if (!selection || selection.isCollapsed) start();
      return;
    }
    if (body.classList.contains('warning') || !running()) return;
    if (isReaching()) {
      stopReaching();
      return;
    }
    if (event.target !== canvas) return;
    if (run.paused) {
      togglePause();
    } else {
      queueKey('Escape', 'Escape', 0);
    }
  }

  function pressed(event) {
    if (event.target.closest('#controls, #notice, #loading')) return;
    press = {id: event.pointerId, x: event.clientX, y: event.clientY, at: performance.now()};
    if (event.pointerType !== 'mouse') active();  // the screen was touched
  }

  function released(event) {
    const was = press;
    press = null;
    if (!was || was.id !== event.pointerId || event.target.closest('#controls, #notice, #loading')) return;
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

  $('notice-text').textContent = 'This demo flashes the whole screen white, up to ' +
      lightningFlashes.most + ' times in one second, which may trigger seizures in people ' +
      'with photosensitive epilepsy.';
  for (const link of document.querySelectorAll('#programs a')) {
    if (link.dataset.program === program) link.setAttribute('aria-current', 'page');
  }
  if (['lightning', 'vbeinfo', 'vbetest'].includes(program)) document.title = program;
  place();
  start();
})();
