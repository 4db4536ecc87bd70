// What a suite needs from the machine and the build, as [path, what] pairs. When some are
// missing its tests are skipped on a developer's machine; under CI (CI=true) the suite fails
// instead, naming them, since scripts/setup installs every program and the build makes every
// binary: a skip there would let the run pass without the tests.
import { existsSync } from 'node:fs';
import { join } from 'node:path';

// A program by its name, wherever Debian puts it.
export const program = (name) => {
  const paths = ['/usr/bin', '/bin', '/usr/sbin', '/sbin'].map((dir) => join(dir, name));
  return [paths.find((path) => existsSync(path)) ?? paths[0], name];
};

// false when all are there, else the skip reason; throws under CI.
export function skipUnless(needs) {
  const missing = needs.filter(([path]) => !existsSync(path)).map(([, what]) => what);
  if (missing.length === 0) return false;
  const reason = `missing: ${missing.join(', ')}`;
  if (process.env.CI === 'true') {
    throw new Error(`${reason}; under CI every suite runs (scripts/setup installs the programs, scripts/build makes the binaries)`);
  }
  return reason;
}
