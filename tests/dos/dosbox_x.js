// Runs DOS once in DOSBox-X, as the npm package `emulators` builds it for WebAssembly, in
// this Node process, headless, and writes down what it showed:
//
//   node dosbox_x.js EMULATORS_DIR DESCRIPTION.json OUT_DIR
//
// EMULATORS_DIR is the package's folder (node_modules/emulators). The description says:
//   files     {"NAME": "host path"}: the files of drive C:, copied in whole
//   config    ["[section]", "key=value", ...]: dosbox.conf before its [autoexec]
//   commands  ["LINE", ...]: the autoexec after `mount c .` and `c:`
//   steps     what to do while DOS runs, in order:
//               {"pictures": N}      wait until N pictures of the 320x240 mode were shown
//               {"picture": "CRC"}   wait until that picture is shown
//               {"key": "q"}         press and release a key (q, space, enter, escape)
//               {"wait_ms": N}       let DOS run N ms
//               {"console": "TEXT"}  wait until the console has shown TEXT
//               {"not_yet": "TEXT"}  fail when the console has shown TEXT already
//   read      ["NAME", ...]: files of drive C: to copy out at the end, those that are there
//   deadline_s  how long each waiting step may take
//
// OUT_DIR gets pictures.txt, one line a picture as it changed: "WIDTHxHEIGHT CRC", the
// CRC-32 of the 320x240 mode's pixels as RGB565 (little-endian) when DOSBox-X showed that
// mode (640x480, each pixel doubled), else "WIDTHxHEIGHT -"; console.txt, what DOSBox-X
// wrote to its console; messages.txt, what it logged; and files/NAME for each file read.
// It exits 0 once every step was done, 1 with the step that did not come on standard
// error, 3 when DOSBox-X's WebAssembly module trapped (its own failure, whatever DOS ran).
"use strict";
const fs = require("fs");
const path = require("path");

const [emulatorsDir, descriptionPath, outDir] = process.argv.slice(2);
if (!outDir) {
  process.stderr.write("usage: node dosbox_x.js EMULATORS_DIR DESCRIPTION.json OUT_DIR\n");
  process.exit(2);
}
const description = JSON.parse(fs.readFileSync(descriptionPath, "utf8"));
const deadlineMs = (description.deadline_s || 120) * 1000;
const keyCodes = { q: 81, space: 32, enter: 257, escape: 256 };

const crcTable = new Int32Array(256);
for (let n = 0; n < 256; n++) {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  crcTable[n] = c;
}
function crc32(bytes) {
  let c = -1;
  for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 255] ^ (c >>> 8);
  return ((c ^ -1) >>> 0).toString(16).padStart(8, "0");
}

// The 320x240 picture in a 640x480 frame of RGB888, as the card's RGB565 bytes, or null
// when its pixels are not each doubled (a mode of its own that size).
function rgb565Of(rgb) {
  const out = new Uint8Array(320 * 240 * 2);
  for (let y = 0; y < 240; y++) {
    for (let x = 0; x < 320; x++) {
      const at = (y * 2 * 640 + x * 2) * 3;
      for (const next of [at + 3, at + 640 * 3, at + 641 * 3]) {
        if (rgb[next] !== rgb[at] || rgb[next + 1] !== rgb[at + 1] || rgb[next + 2] !== rgb[at + 2]) {
          return null;
        }
      }
      const v = ((rgb[at] >> 3) << 11) | ((rgb[at + 1] >> 2) << 5) | (rgb[at + 2] >> 3);
      out[(y * 320 + x) * 2] = v & 255;
      out[(y * 320 + x) * 2 + 1] = v >> 8;
    }
  }
  return out;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
  require(path.join(emulatorsDir, "dist", "emulators.js"));
  const emulators = global.emulators;
  emulators.pathPrefix = path.join(emulatorsDir, "dist") + "/";

  const conf = [...description.config, "[autoexec]", "mount c .", "c:", ...description.commands]
    .join("\n") + "\n";
  // Each file as a view of exactly its bytes: a small Buffer from readFileSync is a view of a
  // larger shared pool, and the package hands DOSBox-X the whole pool behind it.
  const init = [{ dosboxConf: conf, jsdosConf: { version: "8" } }];
  for (const [name, hostPath] of Object.entries(description.files || {})) {
    init.push({ path: name, contents: new Uint8Array(fs.readFileSync(hostPath)) });
  }
  const ci = await emulators.dosboxXNode(init);

  fs.mkdirSync(path.join(outDir, "files"), { recursive: true });
  const pictures = fs.openSync(path.join(outDir, "pictures.txt"), "w");
  const consoleOut = fs.openSync(path.join(outDir, "console.txt"), "w");
  let width = 0, height = 0, last = "", shown = 0;
  const seen = new Set();
  const messages = fs.openSync(path.join(outDir, "messages.txt"), "w");
  let consoleText = "";
  ci.events().onStdout((text) => {
    consoleText += text;
    fs.writeSync(consoleOut, text);
  });
  ci.events().onMessage((kind, ...text) => fs.writeSync(messages, `${kind} ${text.join(" ")}\n`));
  ci.events().onFrameSize((w, h) => {
    width = w;
    height = h;
  });
  ci.events().onFrame((rgb) => {
    if (!rgb) return;
    const pixels = width === 640 && height === 480 ? rgb565Of(rgb) : null;
    const line = `${width}x${height} ${pixels ? crc32(pixels) : "-"}`;
    if (line === last) return;
    last = line;
    fs.writeSync(pictures, line + "\n");
    if (pixels) {
      ++shown;
      seen.add(line.slice(8));
    }
  });
  const until = async (what, condition) => {
    const end = Date.now() + deadlineMs;
    while (!condition()) {
      if (Date.now() > end) throw new Error(`${what} did not come in ${deadlineMs / 1000} s`);
      await sleep(250);
    }
  };

  let failure = null;
  try {
    for (const step of description.steps || []) {
      if (step.pictures !== undefined) {
        await until(`${step.pictures} pictures of the 320x240 mode`, () => shown >= step.pictures);
      } else if (step.picture !== undefined) {
        await until(`the picture ${step.picture}`, () => seen.has(step.picture));
      } else if (step.key !== undefined) {
        if (!(step.key in keyCodes)) throw new Error(`no key ${step.key}`);
        ci.simulateKeyPress(keyCodes[step.key]);
      } else if (step.wait_ms !== undefined) {
        await sleep(step.wait_ms);
      } else if (step.console !== undefined) {
        await until(`"${step.console}" on the console`, () => consoleText.includes(step.console));
      } else if (step.not_yet !== undefined) {
        if (consoleText.includes(step.not_yet)) throw new Error(`"${step.not_yet}" came too early`);
      } else {
        throw new Error(`no such step: ${JSON.stringify(step)}`);
      }
    }
  } catch (error) {
    failure = error;
  }
  // The files once DOS is done: the package's file calls, made while DOS runs, now and then
  // end the WebAssembly module with "null function or function signature mismatch"; and
  // a name is looked up in the listing first, as reading one that is not there leaves the
  // package unable to read that name again.
  const listing = (await ci.fsTree()).nodes || [];
  for (const name of description.read || []) {
    const node = listing.find((n) => n.name.toUpperCase() === name.toUpperCase());
    if (!node) continue;
    fs.writeFileSync(path.join(outDir, "files", name), await ci.fsReadFile(node.name));
  }
  fs.closeSync(pictures);
  fs.closeSync(consoleOut);
  fs.closeSync(messages);
  // No ci.exit(): the run is over and written down, and DOSBox-X's own way out now and then
  // ends in a WebAssembly trap; the process's end ends it.
  if (failure) {
    process.stderr.write(`dosbox_x.js: ${failure.message}\n`);
    process.exit(1);
  }
  process.exit(0);
}

// A trap in DOSBox-X's WebAssembly module comes from its own loop, outside main's awaits:
// one line for it, not Node's print of the minified line it was thrown from.
// Such a trap exits with status 3, any other failure with 1.
const fail = (error) => {
  const text = error && error.stack ? error.stack.split("\n").slice(0, 4).join("\n") : `${error}`;
  process.stderr.write(`dosbox_x.js: ${text}\n`);
  process.exit(error instanceof WebAssembly.RuntimeError ? 3 : 1);
};
process.on("uncaughtException", fail);
main().catch(fail);
