#!/usr/bin/env node
// Runs a batch of DOS commands in DOSBox-X (the WebAssembly engine of the npm
// package "emulators", headless in Node) over a folder that it sees as C:,
// and copies back every file the commands left there.
//
//   node dosbox_x.js --drive DIR --batch FILE [--cputype TYPE]
//                    [--screenshot PNG] [--timeout SECONDS]
//
// The lines of FILE become the [autoexec] after "mount c ." and "c:".  With
// echo on, the shell draws its prompt before each line that does not start
// with "@", as it does at the keyboard, so a command run there sees the
// screen as that prompt left it.  After the last line the runner writes a
// mark file; once the mark is listed, every command has closed its files,
// which are then read once each (reading a file that is not there yet spoils
// every later read of the run).  With --screenshot the runner then lets the
// interactive prompt be drawn and saves the emulator's picture of the screen
// as a PNG.  TYPE is DOSBox-X's [cpu] cputype: 8086, 80186, 286, 386, ...
//
// What the engine reports as standard output (whatever the shell and the
// programs write to handle 1, redirected or not) goes to standard output,
// with escapes shown as \e.
//
// The engine's console can trap inside its clear-screen escape (CLS, and
// the start-up without the welcome banner), more often the slower the host
// runs it; so the banner stays, and batches clear the screen through the
// BIOS instead (PROBE CLEAR).  A trap ends the run with the engine's frames
// and exit status 3, so that a caller can tell it from a failed batch.
"use strict";

const fs = require("fs");
const path = require("path");
const zlib = require("zlib");

const PACKAGE = path.join(__dirname, "node_modules", "emulators");
const MARK = "DONE.TXT";
const MARK_TEXT = "DONE\r\n";

function parseArguments(argv) {
  const options = { cputype: "386", timeout: 60 };
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, "");
    if (!["drive", "batch", "cputype", "screenshot", "timeout"].includes(name) ||
        argv[i + 1] === undefined) {
      throw new Error(`unknown or incomplete option ${argv[i]}`);
    }
    options[name] = argv[i + 1];
  }
  if (!options.drive || !options.batch) throw new Error("--drive and --batch are required");
  return options;
}

// The normal core runs every cputype, the 8086 among them.
function dosboxConf(options) {
  const batch = fs.readFileSync(options.batch, "latin1").split(/\r?\n/).filter((l) => l);
  return [
    "[dosbox]", "memsize=4",
    "[cpu]", "core=normal", `cputype=${options.cputype}`, "cycles=max",
    "[autoexec]", "@mount c . > NUL", "@c:",
    ...batch,
    `@ECHO ${MARK_TEXT.trim()}> C:\\${MARK}`,
    "",
  ].join("\n");
}

// Every file under dir, as the emulator's init entries with C:-relative paths.
function driveFiles(dir, prefix = "") {
  const entries = [];
  for (const name of fs.readdirSync(dir)) {
    const full = path.join(dir, name);
    if (fs.statSync(full).isDirectory()) {
      entries.push(...driveFiles(full, prefix + name + "/"));
    } else {
      // A copy: Node hands out small files as views into a shared pool,
      // and the emulator would take the whole pool as the file.
      entries.push({ path: prefix + name, contents: new Uint8Array(fs.readFileSync(full)) });
    }
  }
  return entries;
}

// The files of an fsTree listing, as C:-relative paths with their sizes.
function listedFiles(node, prefix = "") {
  const files = new Map();
  for (const child of node.nodes || []) {
    if (child.nodes === null) {
      files.set(prefix + child.name, child.size);
    } else if (child.name !== ".jsdos") {
      for (const [name, size] of listedFiles(child, prefix + child.name + "/")) {
        files.set(name, size);
      }
    }
  }
  return files;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const typed = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typed));
  return Buffer.concat([length, typed, crc]);
}

// An 8-bit RGB PNG of RGBA pixels, each row with filter type 0.
function encodePng(width, height, rgba) {
  const rows = Buffer.alloc(height * (1 + 3 * width));
  for (let y = 0, at = 0; y < height; ++y) {
    rows[at++] = 0;
    for (let x = 0; x < width; ++x) {
      const p = 4 * (y * width + x);
      rows[at++] = rgba[p];
      rows[at++] = rgba[p + 1];
      rows[at++] = rgba[p + 2];
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk("IHDR", header),
    pngChunk("IDAT", zlib.deflateSync(rows, { level: 9 })),
    pngChunk("IEND", Buffer.alloc(0)),
  ]);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, deadline, test) {
  for (;;) {
    if (await test()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// The engine's own faults surface outside any promise of ours, as a trap
// in its WebAssembly code; the first frames, named from the package's
// symbol map, tell where.
function engineFault(error) {
  const symbols = new Map(fs.readFileSync(path.join(PACKAGE, "dist", "wdosbox-x.js.symbols"),
    "latin1").split("\n").map((line) => line.split(/:(.*)/s).slice(0, 2)));
  const frames = [...String(error.stack).matchAll(/wasm-function\[(\d+)\]/g)]
    .slice(0, 6).map((match) => (symbols.get(match[1]) || match[0]).replace(/\(.*/s, ""));
  return `the engine failed (${error.message}) in ${frames.join(" < ")}`;
}

async function run(options) {
  require(PACKAGE);
  const emulators = global.emulators;
  emulators.pathPrefix = path.join(PACKAGE, "dist") + path.sep;
  // The engine's screenshot() builds a browser ImageData.
  global.ImageData = class ImageData {
    constructor(data, width, height) {
      Object.assign(this, { data, width, height });
    }
  };

  const deadline = Date.now() + 1000 * Number(options.timeout);
  const init = [{ dosboxConf: dosboxConf(options), jsdosConf: { version: emulators.version } },
    ...driveFiles(options.drive)];
  const ci = await emulators.dosboxXNode(init);
  let output = "";
  let frames = 0;
  const showOutput = () => process.stdout.write(output.replace(/\x1b/g, "\\e") + "\n");
  process.on("uncaughtException", (error) => {
    showOutput();
    console.error(`dosbox_x.js: ${engineFault(error)}`);
    process.exit(3);
  });
  ci.events().onStdout((text) => { output += text; });
  ci.events().onFrame(() => { ++frames; });
  try {
    let listed = new Map();
    await until(`${MARK} (the batch did not finish)`, deadline, async () => {
      listed = listedFiles(await ci.fsTree());
      return listed.get(MARK) === MARK_TEXT.length;
    });
    for (const name of listed.keys()) {
      if (name === MARK) continue;
      const target = path.join(options.drive, ...name.split("/"));
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.writeFileSync(target, await ci.fsReadFile(name));
    }
    if (options.screenshot) {
      // The shell prompts at once after the mark's line, and the engine
      // sends a frame at each of its refreshes: three frames later the
      // picture shows the prompt.
      const seen = frames;
      await until("frames after the mark", deadline, () => frames >= seen + 3);
      const shot = await ci.screenshot();
      fs.writeFileSync(options.screenshot, encodePng(shot.width, shot.height, shot.data));
    }
  } finally {
    showOutput();
    await ci.exit();
  }
}

run(parseArguments(process.argv.slice(2))).then(
  () => process.exit(0),
  (error) => {
    console.error(`dosbox_x.js: ${error.message}`);
    process.exit(1);
  });
