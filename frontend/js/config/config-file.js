// config.json in the application-data folder, through the shell's file-system plugin.
//
// Plugin calls (all paths relative to the application-data folder):
//   plugin:fs|read_text_file   { path: "config.json", options: { baseDir: "AppData" } }
//                              -> the file's text (a byte array or ArrayBuffer is decoded as UTF-8);
//                                 rejects when the file is missing or unreadable
//   plugin:fs|mkdir            { path: "", options: { baseDir: "AppData", recursive: true } }
//                              -> creates the folder itself with its parents; an existing folder is fine
//   plugin:fs|write_text_file  { path: "config.json.tmp", contents: "<text>", options: { baseDir: "AppData" } }
//                              -> creates or truncates the file and writes the text
//   plugin:fs|rename           { oldPath, newPath, options: { oldPathBaseDir: "AppData", newPathBaseDir: "AppData" } }
//                              -> renames, replacing an existing target
//
// A save writes the temporary file and renames it over config.json, so an interrupted save
// leaves the previous file whole. A file that cannot be used is kept as config.json.bad
// before the defaults replace it.

import { invoke } from '../core/bridge.js';

export const CONFIG_FILE = 'config.json';
export const TEMP_FILE = 'config.json.tmp';
export const BAD_FILE = 'config.json.bad';
const BASE_DIR = 'AppData';

function decode(contents) {
  if (typeof contents === 'string') return contents;
  if (contents instanceof ArrayBuffer) return new TextDecoder().decode(contents);
  if (ArrayBuffer.isView(contents)) return new TextDecoder().decode(contents);
  if (Array.isArray(contents)) return new TextDecoder().decode(Uint8Array.from(contents));
  throw new Error('Unexpected file contents');
}

export async function readConfigText() {
  return decode(await invoke('plugin:fs|read_text_file', { path: CONFIG_FILE, options: { baseDir: BASE_DIR } }));
}

function rename(oldPath, newPath) {
  return invoke('plugin:fs|rename', {
    oldPath,
    newPath,
    options: { oldPathBaseDir: BASE_DIR, newPathBaseDir: BASE_DIR },
  });
}

export async function writeConfigText(text) {
  await invoke('plugin:fs|mkdir', { path: '', options: { baseDir: BASE_DIR, recursive: true } });
  await invoke('plugin:fs|write_text_file', { path: TEMP_FILE, contents: text, options: { baseDir: BASE_DIR } });
  await rename(TEMP_FILE, CONFIG_FILE);
}

// Moves an unusable config.json out of the way; true when there was one to move.
export async function setAsideBadConfig() {
  try {
    await rename(CONFIG_FILE, BAD_FILE);
    return true;
  } catch {
    return false;
  }
}
