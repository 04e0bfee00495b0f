#!/usr/bin/env python3
"""Checks a macOS executable as a Mac will see it, from its bytes alone, as
no Mac is at hand: read by Apple's published Mach-O and code signature
formats (<mach-o/loader.h>, <kern/cs_blobs.h>).

    scripts/check-macos-program.py SALT CPU=EXECUTABLE...

CPU is arm64 or x86_64. Each executable must be
- a thin 64-bit Mach-O executable of that CPU (not a universal file),
  position-independent;
- built for macOS with a minimum version of 11.0;
- linked against /usr/lib/libSystem.B.dylib and no other library;
- for arm64, signed: an ad-hoc code signature whose code directory hashes
  every page of the file up to the signature, as it is now (Apple silicon
  kills a program whose pages do not match, so nothing may change the file
  after the linker signed it); an x86-64 program's signature, if it has
  one, must match too;
- built with SALT, the signing salt the requests must carry.
Prints one line per program; any failure is named and ends with status 1.
"""
import hashlib
import struct
import sys

MH_MAGIC_64 = 0xFEEDFACF
FAT_MAGICS = (0xCAFEBABE, 0xCAFEBABF)
MH_EXECUTE = 2
MH_PIE = 0x200000
CPU_TYPES = {"arm64": 0x0100000C, "x86_64": 0x01000007}

LC_SYMTAB = 0x2
LC_LOAD_DYLIB = 0xC
LC_LOAD_WEAK_DYLIB = 0x80000018
LC_REEXPORT_DYLIB = 0x8000001F
LC_LAZY_LOAD_DYLIB = 0x20
LC_LOAD_UPWARD_DYLIB = 0x80000023
DYLIB_COMMANDS = (LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LAZY_LOAD_DYLIB, LC_LOAD_UPWARD_DYLIB)
LC_CODE_SIGNATURE = 0x1D
LC_VERSION_MIN_MACOSX = 0x24
LC_BUILD_VERSION = 0x32
PLATFORM_MACOS = 1

CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
CS_ADHOC = 0x2
CS_HASHTYPE_SHA256 = 2

LIBSYSTEM = "/usr/lib/libSystem.B.dylib"
MIN_VERSION = (11, 0)


def version_text(v):
    return f"{v >> 16}.{(v >> 8) & 0xFF}"


def load_commands(data):
    ncmds, sizeofcmds = struct.unpack_from("<II", data, 16)
    off = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, off)
        if size < 8 or off + size > 32 + sizeofcmds:
            raise ValueError(f"load command at {off} runs past the header")
        yield cmd, off, size
        off += size


def check_signature(data, dataoff, datasize):
    """The problems of the code signature at dataoff, an empty list when its
    code directory matches every page before it."""
    if dataoff + datasize > len(data):
        return [f"the code signature ({dataoff}+{datasize}) runs past the end of the file ({len(data)})"]
    blob = data[dataoff:dataoff + datasize]
    magic, length, count = struct.unpack_from(">III", blob, 0)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE:
        return [f"the code signature starts with {magic:#x}, not an embedded signature"]
    directory = None
    for i in range(count):
        slot, offset = struct.unpack_from(">II", blob, 12 + 8 * i)
        if slot == CSSLOT_CODEDIRECTORY:
            directory = offset
    if directory is None:
        return ["the code signature has no code directory"]
    (cd_magic, cd_length, version, flags, hash_offset, ident_offset, n_special, n_code, code_limit,
     hash_size, hash_type, _platform, page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", blob, directory)
    if cd_magic != CSMAGIC_CODEDIRECTORY:
        return [f"the code directory starts with {cd_magic:#x}"]
    problems = []
    if not flags & CS_ADHOC:
        problems.append(f"the code directory's flags {flags:#x} do not say ad hoc")
    if hash_type != CS_HASHTYPE_SHA256 or hash_size != 32:
        return problems + [f"the page hashes are of type {hash_type} and {hash_size} bytes, not SHA-256"]
    if code_limit != dataoff:
        problems.append(f"the signature covers {code_limit} bytes, but the file has {dataoff} before it")
    page = 1 << page_shift
    pages = (code_limit + page - 1) // page
    if n_code != pages:
        problems.append(f"the code directory hashes {n_code} pages; {code_limit} bytes make {pages}")
    bad = []
    for i in range(min(n_code, pages)):
        start = i * page
        want = blob[directory + hash_offset + 32 * i:directory + hash_offset + 32 * (i + 1)]
        if hashlib.sha256(data[start:min(start + page, code_limit)]).digest() != want:
            bad.append(i)
    if bad:
        problems.append(f"{len(bad)} of {pages} pages differ from their signed hash (first: page {bad[0]})")
    ident = blob[directory + ident_offset:].split(b"\0", 1)[0].decode("utf-8", "replace")
    if not problems:
        check_signature.summary = f"ad-hoc signature of {pages} pages of {page} bytes, identifier {ident}"
    return problems


def check(path, cpu, salt):
    data = open(path, "rb").read()
    if len(data) < 32:
        return [f"too short for a Mach-O header ({len(data)} bytes)"], ""
    magic = struct.unpack_from(">I", data, 0)[0]
    if magic in FAT_MAGICS:
        return ["a universal (fat) file, not a thin one"], ""
    magic, cputype, _sub, filetype, _n, _size, flags = struct.unpack_from("<IiIIIII", data, 0)
    if magic != MH_MAGIC_64:
        return [f"not a 64-bit Mach-O file (magic {magic:#x})"], ""
    problems = []
    if cputype != CPU_TYPES[cpu]:
        problems.append(f"CPU type {cputype:#x}, not {cpu} ({CPU_TYPES[cpu]:#x})")
    if filetype != MH_EXECUTE:
        problems.append(f"file type {filetype}, not an executable")
    if not flags & MH_PIE:
        problems.append("not position-independent")

    dylibs, minos, signature, symbols = [], None, None, 0
    for cmd, off, _size in load_commands(data):
        if cmd in DYLIB_COMMANDS:
            name_off = struct.unpack_from("<I", data, off + 8)[0]
            dylibs.append(data[off + name_off:off + _size].split(b"\0", 1)[0].decode())
        elif cmd == LC_BUILD_VERSION:
            platform, minos_raw = struct.unpack_from("<II", data, off + 8)
            if platform != PLATFORM_MACOS:
                problems.append(f"built for platform {platform}, not macOS")
            minos = minos_raw
        elif cmd == LC_VERSION_MIN_MACOSX:
            minos = struct.unpack_from("<I", data, off + 8)[0]
        elif cmd == LC_CODE_SIGNATURE:
            signature = struct.unpack_from("<II", data, off + 8)
        elif cmd == LC_SYMTAB:
            symbols = struct.unpack_from("<I", data, off + 12)[0]
    want = (MIN_VERSION[0] << 16) | (MIN_VERSION[1] << 8)
    if minos is None:
        problems.append("no minimum macOS version")
    elif minos != want:
        problems.append(f"minimum macOS {version_text(minos)}, not {version_text(want)}")
    if dylibs != [LIBSYSTEM]:
        problems.append(f"links {dylibs}, not {LIBSYSTEM} alone")

    check_signature.summary = "unsigned"
    if signature is not None:
        problems += check_signature(data, *signature)
    elif cpu == "arm64":
        problems.append("no code signature: Apple silicon runs no unsigned program")
    if salt.encode() not in data:
        problems.append("does not hold the signing salt it was to be built with")
    summary = (f"thin Mach-O {cpu} executable, macOS {version_text(minos or 0)} and later, {LIBSYSTEM} alone, "
               f"{check_signature.summary}, {symbols} symbols, the salt inside")
    return problems, summary


def main(argv):
    if len(argv) < 3 or any("=" not in a or a.split("=", 1)[0] not in CPU_TYPES for a in argv[2:]):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    salt, status = argv[1], 0
    for arg in argv[2:]:
        cpu, path = arg.split("=", 1)
        try:
            problems, summary = check(path, cpu, salt)
        except (OSError, ValueError, struct.error) as err:
            problems, summary = [f"cannot be read: {err}"], ""
        if problems:
            status = 1
            for p in problems:
                print(f"{path}: {p}", file=sys.stderr)
        else:
            print(f"{path}: {summary}")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
