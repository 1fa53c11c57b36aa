#!/usr/bin/python3
"""Writes a copy of a release module file with one protection taken away, for the check of the
files' headers (tools/check-protections.py) to be seen to catch it.

  protection_fixture.py DEFECT FILE COPY

  pe-flags        .mexw32: DllCharacteristics without DYNAMIC_BASE, NX_COMPAT, NO_SEH, GUARD_CF
  pe-cookie       .mexw32: the stack cookie no longer the default the loader replaces
  pe-tls          .mexw32: a TLS directory, whose callbacks would run at load
  pe-unchecked    .mexw32: the first call of the guard's check in the code made into no-ops
  elf-lazy        .mexglx: DT_FLAGS and DT_FLAGS_1 cleared (no BIND_NOW)
  elf-exec-stack  .mexglx: the GNU_STACK segment executable
"""
import shutil
import struct
import sys

import pefile

DT_FLAGS = 30
DT_FLAGS_1 = 0x6FFFFFFB
PT_DYNAMIC = 2
PT_GNU_STACK = 0x6474E551


def patchPe(defect, source, copy):
    pe = pefile.PE(source)
    if defect == "pe-flags":
        pe.OPTIONAL_HEADER.DllCharacteristics &= ~(0x0040 | 0x0100 | 0x0400 | 0x4000)
    elif defect == "pe-cookie":
        cookie = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct.SecurityCookie - pe.OPTIONAL_HEADER.ImageBase
        pe.set_dword_at_rva(cookie, 0x12345678)
    elif defect == "pe-tls":
        tls = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"]]
        tls.VirtualAddress, tls.Size = pe.sections[0].VirtualAddress, 24
    elif defect == "pe-unchecked":
        checkPointer = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct.GuardCFCheckFunctionPointer
        code = pe.sections[0]
        at = code.get_data().index(b"\xff\x15" + checkPointer.to_bytes(4, "little"))
        pe.set_bytes_at_rva(code.VirtualAddress + at, b"\x90" * 6)
    pe.write(copy)


# 32-bit little-endian ELF: program headers of 32 bytes, dynamic entries of 8.
def patchElf(defect, source, copy):
    shutil.copyfile(source, copy)
    with open(copy, "r+b") as f:
        data = bytearray(f.read())
        programHeaders, = struct.unpack_from("<I", data, 28)
        entrySize, count = struct.unpack_from("<HH", data, 42)
        for i in range(count):
            at = programHeaders + i * entrySize
            kind, offset, _, _, fileSize = struct.unpack_from("<IIIII", data, at)
            if defect == "elf-exec-stack" and kind == PT_GNU_STACK:
                struct.pack_into("<I", data, at + 24, 7)  # p_flags: read, write, execute
            if defect == "elf-lazy" and kind == PT_DYNAMIC:
                for entry in range(offset, offset + fileSize, 8):
                    tag, _ = struct.unpack_from("<iI", data, entry)
                    if tag in (DT_FLAGS, DT_FLAGS_1):
                        struct.pack_into("<I", data, entry + 4, 0)
        f.seek(0)
        f.write(data)


def main(defect, source, copy):
    if defect.startswith("pe-"):
        patchPe(defect, source, copy)
    elif defect.startswith("elf-"):
        patchElf(defect, source, copy)
    else:
        sys.exit(f"unknown defect {defect}")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    main(*sys.argv[1:])
