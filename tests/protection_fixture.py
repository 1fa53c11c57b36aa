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
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import cli  # noqa: E402  (tools/cli.py)

ELF_DEFECTS = ("elf-lazy", "elf-no-relro", "elf-exec-stack", "elf-no-stack", "elf-writable-code", "elf-textrel",
               "elf-needed")
PE_DEFECTS = ("pe-flags", "pe-cookie", "pe-tls", "pe-unchecked", "pe-table-call", "pe-writable-table")


class Unusable(Exception):
    """A FILE the DEFECT cannot be made in."""


def patchPe(defect, source, copy):
    try:
        pe = pefile.PE(source)
    except pefile.PEFormatError as error:
        raise Unusable(f"not a PE file: {error.value}")
    config = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
    if defect in ("pe-cookie", "pe-unchecked") and config is None:
        raise Unusable("no load configuration")
    code = pe.sections[0]
    if defect == "pe-flags":
        pe.OPTIONAL_HEADER.DllCharacteristics &= ~(0x0040 | 0x0100 | 0x0400 | 0x4000)
    elif defect == "pe-cookie":
        pe.set_dword_at_rva(config.struct.SecurityCookie - pe.OPTIONAL_HEADER.ImageBase, 0x12345678)
    elif defect == "pe-tls":
        tls = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"]]
        tls.VirtualAddress, tls.Size = code.VirtualAddress, 24
    elif defect == "pe-unchecked":
        at = code.get_data().find(b"\xff\x15" + config.struct.GuardCFCheckFunctionPointer.to_bytes(4, "little"))
        if at < 0:
            raise Unusable("no call of the guard's check in the code")
        pe.set_bytes_at_rva(code.VirtualAddress + at, b"\x90" * 6)
    else:
        at = tableJump(code.get_data())
        if defect == "pe-table-call":
            pe.set_bytes_at_rva(code.VirtualAddress + at + 1, b"\x14")  # ModRM /2: call
        else:
            data = next((section for section in pe.sections if section.Name.rstrip(b"\0") == b".data"), None)
            if data is None:
                raise Unusable("no .data section")
            pe.set_dword_at_rva(code.VirtualAddress + at + 3, pe.OPTIONAL_HEADER.ImageBase + data.VirtualAddress)
    pe.write(copy)


def tableJump(code):
    """Where the first jmp *TABLE(,%reg,4) is: ff /4 with a SIB byte of scale 4 and no base."""
    for at in range(len(code) - 7):
        if code[at] == 0xFF and code[at + 1] == 0x24 and code[at + 2] & 0xC7 == 0x85:
            return at
    raise Unusable("no jump through a table in the code")


def patchElf(defect, data):
    """DATA with the records the DEFECT changes written over its own."""
    try:
        elf = module_elf.ModuleElf(data)
    except module_elf.Unreadable as problem:
        raise Unusable(str(problem))

    def entry(tag):
        found = elf.entry(tag)
        if found is None:
            raise Unusable(f"no {tag} entry")
        return found

    changes = []
    code = next((segment for segment in elf.segments
                 if segment.kind == "PT_LOAD" and segment.header["p_flags"] & module_elf.PF_X), None)
    if code is None:
        raise Unusable("no LOAD segment of code")
    for segment in elf.segments:
        if defect == "elf-exec-stack" and segment.kind == "PT_GNU_STACK":
            changes.append((segment.where, elf.changed("Elf_Phdr", segment.where, p_flags=7)))  # read, write, execute
        if (defect, segment.kind) in (("elf-no-relro", "PT_GNU_RELRO"), ("elf-no-stack", "PT_GNU_STACK")):
            changes.append((segment.where, elf.changed("Elf_Phdr", segment.where, p_type="PT_NULL")))
    if defect == "elf-writable-code":
        changes.append((code.where, elf.changed("Elf_Phdr", code.where, p_flags=7)))
    if defect == "elf-lazy":
        for tag in ("DT_FLAGS", "DT_FLAGS_1"):
            changes.append((entry(tag).where, elf.changed("Elf_Dyn", entry(tag).where, d_val=0)))
    if defect == "elf-textrel":
        flags = entry("DT_FLAGS")
        changes.append((flags.where, elf.changed("Elf_Dyn", flags.where, d_val=flags.value | module_elf.DF_TEXTREL)))
        first = elf.fileOffset(entry("DT_REL").value)
        changes.append((first, elf.changed("Elf_Rel", first, r_offset=code.header["p_vaddr"])))
    if defect == "elf-needed":
        strings = elf.fileOffset(entry("DT_STRTAB").value)
        name = data.find(b"\0mexErrMsgTxt\0", strings) + 1 - strings
        if name <= 0:
            raise Unusable("no string mexErrMsgTxt")
        relocationCount = entry("DT_RELCOUNT").where
        changes.append((relocationCount, elf.changed("Elf_Dyn", relocationCount, d_tag="DT_NEEDED", d_val=name)))
    for where, record in changes:
        data[where:where + len(record)] = record


def main():
    parser = cli.Parser("protection_fixture", "tests/protection_fixture.py DEFECT FILE COPY", __doc__)
    for name in ("defect", "file", "copy"):
        parser.add_argument(name, nargs="?")
    arguments = parser.parse(counted="a DEFECT, a FILE and a COPY are needed")
    if arguments.defect not in PE_DEFECTS + ELF_DEFECTS:
        parser.error(f"unknown defect {arguments.defect}")
    global pefile, module_elf
    pefile, module_elf = cli.imports("protection_fixture", "pefile", "module_elf")
    try:
        if arguments.defect in PE_DEFECTS:
            patchPe(arguments.defect, arguments.file, arguments.copy)
        else:
            with open(arguments.file, "rb") as f:
                data = bytearray(f.read())
            patchElf(arguments.defect, data)
            with open(arguments.copy, "wb") as f:
                f.write(data)
    except Unusable as problem:
        sys.exit(f"protection_fixture: {arguments.defect} cannot be made: {problem}")
    except OSError as error:
        sys.exit(f"protection_fixture: {error.filename}: {error.strerror}")


if __name__ == "__main__":
    main()
