#!/usr/bin/python3
"""Writes a copy of a release module file with one protection taken away, for the check of the
files' headers (tools/check-protections.py) to be seen to catch it.

  protection_fixture.py DEFECT FILE COPY

  pe-flags        .mexw32: DllCharacteristics without DYNAMIC_BASE, NX_COMPAT, NO_SEH, GUARD_CF
  pe-cookie       .mexw32: the stack cookie no longer the default the loader replaces
  pe-tls          .mexw32: a TLS directory, whose callbacks would run at load
  pe-unchecked    .mexw32: the first call of the guard's check in the code made into no-ops
  pe-table-call   .mexw32: the switch's jump through its table of cases made a call
  pe-writable-table  .mexw32: that jump made to read its table from the writable .data
  elf-lazy        .mexglx: DT_FLAGS and DT_FLAGS_1 cleared (no BIND_NOW)
  elf-no-relro    .mexglx: the GNU_RELRO segment gone (made PT_NULL)
  elf-exec-stack  .mexglx: the GNU_STACK segment executable
  elf-no-stack    .mexglx: the GNU_STACK segment gone, which leaves the stack executable
  elf-writable-code  .mexglx: the code's LOAD segment writable
  elf-textrel     .mexglx: a relocation moved into the code, and DF_TEXTREL set, as a linker
                  marks a file whose code the loader must write
  elf-needed      .mexglx: DT_RELCOUNT (a hint the loader can do without) made a NEEDED entry
                  naming one of the file's own strings, mexErrMsgTxt, as a library
What a header cannot be given honestly (a function without its canary, the compiler's start-up
code) is built instead: tests/protection_fixtures.cmake.
"""
import struct
import sys

import pefile

PT_NULL, PT_LOAD, PT_DYNAMIC, PT_GNU_STACK, PT_GNU_RELRO = 0, 1, 2, 0x6474E551, 0x6474E552
PF_X = 1
DT_NEEDED, DT_STRTAB, DT_REL, DT_FLAGS, DT_RELCOUNT, DT_FLAGS_1 = 1, 5, 17, 30, 0x6FFFFFFA, 0x6FFFFFFB
DF_TEXTREL = 0x4
ELF_DEFECTS = ("elf-lazy", "elf-no-relro", "elf-exec-stack", "elf-no-stack", "elf-writable-code", "elf-textrel",
               "elf-needed")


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
    elif defect in ("pe-table-call", "pe-writable-table"):
        code = pe.sections[0]
        at = tableJump(code.get_data())
        if defect == "pe-table-call":
            pe.set_bytes_at_rva(code.VirtualAddress + at + 1, b"\x14")  # ModRM /2: call
        else:
            data = next(section for section in pe.sections if section.Name.rstrip(b"\0") == b".data")
            pe.set_dword_at_rva(code.VirtualAddress + at + 3, pe.OPTIONAL_HEADER.ImageBase + data.VirtualAddress)
    else:
        sys.exit(f"unknown defect {defect}")
    pe.write(copy)


def tableJump(code):
    """Where the first jmp *TABLE(,%reg,4) is: ff /4 with a SIB byte of scale 4 and no base."""
    for at in range(len(code) - 7):
        if code[at] == 0xFF and code[at + 1] == 0x24 and code[at + 2] & 0xC7 == 0x85:
            return at
    sys.exit("no jump through a table in the code")


# 32-bit little-endian ELF: program headers of 32 bytes, dynamic entries and relocations of 8.
def programHeaders(data):
    """(where, type, file offset, address, size in the file, flags) of each program header."""
    table, = struct.unpack_from("<I", data, 28)
    entrySize, count = struct.unpack_from("<HH", data, 42)
    for at in range(table, table + count * entrySize, entrySize):
        kind, offset, address, _, fileSize, _, flags = struct.unpack_from("<7I", data, at)
        yield at, kind, offset, address, fileSize, flags


def dynamicEntries(data):
    """{tag: where} of the dynamic section's entries."""
    for _, kind, offset, _, fileSize, _ in programHeaders(data):
        if kind == PT_DYNAMIC:
            return {struct.unpack_from("<i", data, at)[0]: at for at in range(offset, offset + fileSize, 8)}
    return {}


def value(data, entry):
    return struct.unpack_from("<I", data, entry + 4)[0]


def fileOffset(data, address):
    for _, kind, offset, start, fileSize, _ in programHeaders(data):
        if kind == PT_LOAD and start <= address < start + fileSize:
            return offset + address - start
    sys.exit(f"0x{address:x} lies in no segment")


def patchElf(defect, data):
    headers = list(programHeaders(data))
    code = next(header for header in headers if header[1] == PT_LOAD and header[5] & PF_X)
    entries = dynamicEntries(data)
    for at, kind, _, _, _, _ in headers:
        if defect == "elf-exec-stack" and kind == PT_GNU_STACK:
            struct.pack_into("<I", data, at + 24, 7)  # p_flags: read, write, execute
        if (defect, kind) in (("elf-no-relro", PT_GNU_RELRO), ("elf-no-stack", PT_GNU_STACK)):
            struct.pack_into("<I", data, at, PT_NULL)
    if defect == "elf-writable-code":
        struct.pack_into("<I", data, code[0] + 24, 7)
    if defect == "elf-lazy":
        for tag in (DT_FLAGS, DT_FLAGS_1):
            struct.pack_into("<I", data, entries[tag] + 4, 0)
    if defect == "elf-textrel":
        struct.pack_into("<I", data, entries[DT_FLAGS] + 4, value(data, entries[DT_FLAGS]) | DF_TEXTREL)
        struct.pack_into("<I", data, fileOffset(data, value(data, entries[DT_REL])), code[3])
    if defect == "elf-needed":
        strings = fileOffset(data, value(data, entries[DT_STRTAB]))
        name = data.index(b"\0mexErrMsgTxt\0", strings) + 1 - strings
        struct.pack_into("<iI", data, entries[DT_RELCOUNT], DT_NEEDED, name)


def main(defect, source, copy):
    if defect.startswith("pe-"):
        patchPe(defect, source, copy)
    elif defect in ELF_DEFECTS:
        with open(source, "rb") as f:
            data = bytearray(f.read())
        patchElf(defect, data)
        with open(copy, "wb") as f:
            f.write(data)
    else:
        sys.exit(f"unknown defect {defect}")


if __name__ == "__main__":
    synopsis = "tests/protection_fixture.py DEFECT FILE COPY"
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print("usage: " + synopsis)
        print(__doc__.rstrip())
        sys.exit(0)
    options = [a for a in sys.argv[1:] if a.startswith("-")]
    if options or len(sys.argv) != 4:
        problem = f"unknown option {options[0]}" if options else "a DEFECT, a FILE and a COPY are needed"
        print(f"protection_fixture: {problem}; usage: {synopsis} (--help for more)", file=sys.stderr)
        sys.exit(2)
    main(*sys.argv[1:])
