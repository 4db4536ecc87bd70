// config.json in the application-data folder, through the shell's file-system plugin.
//
// Plugin calls (all paths relative to the application-data folder):
//   plugin:fs|read_text_file   { path: "config.json", options: { baseDir: "AppData" } }
//                              -> the file's text (a byte array or ArrayBuffer is decoded as UTF-8);
//                                 rejects when the file is missing or unreadable
//   plugin:fs|mkdir            { path: "", options: { baseDir: "AppData", recursive: true } }
//                              -> creates the folder itself with its parents; an existing folder is fine
//   plugin:fs|write_text_file  { path: "config.json", contents: "<text>", options: { baseDir: "AppData" } }
//                              -> replaces the file whole: the shell writes a temporary file and
//                                 renames it into place, so an interrupted save leaves the old file
//
// A file that cannot be used is kept as config.json.bad before the defaults replace it.

import { invoke } from '../core/bridge.js';

export const CONFIG_FILE = 'config.json';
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

export async function writeConfigText(text) {
  await invoke('plugin:fs|mkdir', { path: '', options: { baseDir: BASE_DIR, recursive: true } });
  await invoke('plugin:fs|write_text_file', { path: CONFIG_FILE, contents: text, options: { baseDir: BASE_DIR } });
}

// Keeps the text of an unusable config.json as config.json.bad; true when it was kept.
export async function setAsideBadConfig(text) {
  if (typeof text !== 'string') return false;
  try {
    await invoke('plugin:fs|write_text_file', { path: BAD_FILE, contents: text, options: { baseDir: BASE_DIR } });
    return true;
  } catch {
    return false;
  }
}
