// Runs once, when npm installs the package; never when the command runs.
//
// The package's command is bin/velmo-cli.exe. The tarball holds the Windows
// program there, and npm's Windows shims start a target without a "#!" line
// directly, so no JavaScript runs between the shell and the program. On
// Linux npm links the command to the same file, so here the Linux program
// takes its place: from then on the command is the native program itself.
'use strict';

const fs = require('fs');
const path = require('path');

const target = path.join(__dirname, 'bin', 'velmo-cli.exe');
const native = path.join(__dirname, 'native');

function fail(message) {
  console.error('velmo-cli: ' + message);
  process.exit(1);
}

if (process.platform === 'win32') {
  // The Windows program is already in place.
} else if (process.platform === 'linux' && process.arch === 'x64') {
  const linux = path.join(native, 'linux-x64', 'velmo-cli');
  try {
    // A plain file in the package, never a link: lstat does not follow one.
    if (!fs.lstatSync(linux).isFile()) fail(linux + ' is not a file');
    fs.chmodSync(linux, 0o755);
    // rename replaces the Windows program in one step, so the command is
    // never a half-written file.
    fs.renameSync(linux, target);
    fs.rmSync(native, { recursive: true, force: true });
  } catch (err) {
    fail('cannot put the Linux program in place: ' + err.message);
  }
} else {
  fail('no program for ' + process.platform + '-' + process.arch + ' (Windows x64 and Linux x64 only)');
}
