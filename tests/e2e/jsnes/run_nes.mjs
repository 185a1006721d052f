// Runs an iNES file in jsnes for some frames, then prints what the NES
// target's tests check: the name table's bytes from an address of the
// PPU's and whether the PPU mask has the background on.
//
// usage: node run_nes.mjs JSNES_FOLDER FILE FRAMES ADDRESS COUNT
// (JSNES_FOLDER holds node_modules/jsnes; ADDRESS in hex)
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const [folder, file, frames, address, count] = process.argv.slice(2);
const { NES } = await import(pathToFileURL(path.join(folder, "node_modules/jsnes/src/index.js")).href);
const nes = new NES({ onFrame() {}, onAudioSample() {} });
nes.loadROM(fs.readFileSync(file));
for (let i = 0; i < Number(frames); i++) nes.frame();
const at = parseInt(address, 16);
const bytes = [];
for (let i = 0; i < Number(count); i++)
  bytes.push(nes.ppu.mirroredLoad(at + i).toString(16).toUpperCase().padStart(2, "0"));
console.log("name table " + bytes.join(" "));
console.log("background " + (nes.ppu.f_bgVisibility === 1 ? "on" : "off"));
