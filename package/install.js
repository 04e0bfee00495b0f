// Runs when the package manager installs the package and lets install
// scripts run; never when the command runs.
//
// The package's command is bin/velmo-cli.exe, the Windows program. Inside
// the header bytes Windows does not read, it holds a shell script that
// starts the program for the system and machine,
// bin/velmo-cli.exe-$(uname)-$(uname -m), so the command works on Linux and
// macOS even when this script never runs. Here that program takes the
// command's place, so that it starts without a shell in between.
//
// pnpm's package files are hard links into a store that all its projects
// share: this script only makes new names and renames them, and never writes
// into a file it did not create. Running it twice, or while another install
// runs, leaves a working command.
'use strict';

const fs = require('fs');
const path = require('path');

const bin = path.join(__dirname, 'bin');
const target = path.join(bin, 'velmo-cli.exe');
// The program for process.platform and process.arch, by the names `uname`
// and `uname -m` give. An x64 Node on Apple silicon runs under Rosetta and
// gets the x86-64 program, which runs there the same way.
const programs = {
  linux: { x64: 'Linux-x86_64', arm64: 'Linux-aarch64' },
  darwin: { x64: 'Darwin-x86_64', arm64: 'Darwin-arm64' },
};

function fail(message) {
  console.error('velmo-cli: ' + message);
  process.exit(1);
}

function install(native) {
  // A plain file in the package, never a link: lstat does not follow one.
  const st = fs.lstatSync(native);
  if (!st.isFile()) fail(native + ' is not a file');
  // Already in place (an earlier run, or another install's).
  const now = fs.lstatSync(target, { throwIfNoEntry: false });
  if (now && now.dev === st.dev && now.ino === st.ino) return;
  // A name of this run's own, so that concurrent installs never meet.
  const temp = path.join(bin, '.velmo-cli.exe.' + process.pid + '.' + Date.now() + '.tmp');
  try {
    fs.linkSync(native, temp);
  } catch (err) {
    fs.copyFileSync(native, temp, fs.constants.COPYFILE_EXCL);
  }
  try {
    if ((fs.statSync(temp).mode & 0o111) !== 0o111) fs.chmodSync(temp, 0o755);
    // rename replaces the command in one step, so it is never a half-written
    // file.
    fs.renameSync(temp, target);
  } finally {
    // Renaming onto a name of the same file leaves both names: another
    // install got there first.
    fs.rmSync(temp, { force: true });
  }
}

if (process.platform === 'win32') {
  // The Windows program is already in place.
} else if ((programs[process.platform] || {})[process.arch]) {
  const native = target + '-' + programs[process.platform][process.arch];
  const system = process.platform === 'darwin' ? 'macOS' : 'Linux';
  try {
    if (!fs.existsSync(native)) fail('no program for ' + process.platform + '-' + process.arch + ' in this package');
    install(native);
  } catch (err) {
    fail('cannot put the ' + system + ' program in place: ' + err.message);
  }
} else {
  fail('no program for ' + process.platform + '-' + process.arch);
}
