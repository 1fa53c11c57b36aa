#!/usr/bin/python3
"""Reads a module file's headers (and, where a header cannot tell, its code) and fails unless
it carries every protection a platform security review checks for a third-party module:

  .mexw32 (PE32, read with python3-pefile):
    ASLR          DYNAMIC_BASE, with base relocations to move the file by
    NX            NX_COMPAT, and no section both writable and executable
    guard         GUARD_CF; a load configuration that says the code is instrumented and holds
                  its table of call targets; the check pointer set and read-only; and no
                  indirect call or jump in the code that does not first go through the check,
                  but those through the import address table and a switch's jump through a
                  table in read-only data
    SEH           NO_SEH, or a SafeSEH table of handlers in the load configuration
    stack cookie  a cookie in the load configuration, in writable data, holding the default the
                  loader replaces, and read by the code
    load          no TLS directory (no callbacks), and an entry point that only answers TRUE
  .mexglx (32-bit ELF: its program headers and dynamic section as the loader reads them, read
           with python3-pyelftools; the code with objdump):
    RELRO         a GNU_RELRO segment and immediate binding (BIND_NOW), so the entries through
                  which the module calls the host are read-only once it is loaded
    NX            a GNU_STACK segment without execute permission (without one the stack is
                  executable), and no LOAD segment both writable and executable
    text          no text relocations: neither DT_TEXTREL nor DF_TEXTREL, and no relocation
                  that writes outside a writable segment
    libraries     no NEEDED entry
    load          no DT_INIT or DT_FINI, and no PREINIT_ARRAY, INIT_ARRAY or FINI_ARRAY with
                  entries: loading and unloading run none of the module's code
    canary        code that reads the thread's stack canary (%gs:0x14)

  A file that is missing, or is neither PE nor ELF, or whose headers cannot be read, gets one
  MISSING line naming the problem.

  check-protections.py FILE...    one line per protection and file; exit status 1 if any is missing,
                                  3 if this Python lacks pefile or pyelftools
"""
import os
import re
import subprocess
import sys

import cli

DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
NO_SEH = 0x0400
GUARD_CF = 0x4000
RELOCS_STRIPPED = 0x0001
SECTION_EXECUTE = 0x20000000
SECTION_WRITE = 0x80000000
GUARD_CF_INSTRUMENTED = 0x100
GUARD_CF_FUNCTION_TABLE_PRESENT = 0x400
DEFAULT_SECURITY_COOKIE = 0xBB40E64E
# The entry point's whole code: mov eax, 1; ret 12.
ENTRY_ANSWERS_TRUE = bytes.fromhex("b801000000c20c00")
# The arrays of functions the loader runs at load and unload (tags DT_NAME and DT_NAMESZ).
LOAD_ARRAYS = ("PREINIT_ARRAY", "INIT_ARRAY", "FINI_ARRAY")


class Unreadable(Exception):
    """A file the check cannot read as a module file: one MISSING line, no protections."""


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True, env={"LC_ALL": "C", "PATH": "/usr/bin:/bin"}).stdout


def sectionName(section):
    return section.Name.rstrip(b"\0").decode(errors="replace")


def sectionOf(pe, rva):
    for section in pe.sections:
        if section.VirtualAddress <= rva < section.VirtualAddress + max(section.Misc_VirtualSize, section.SizeOfRawData):
            return section
    return None


def unguardedIndirectCalls(path, checkPointer, importRange, readOnly):
    """Indirect calls and jumps through a register or memory that no call of the guard's check
    precedes (since the call before). Not checked by the guard, and so let pass: calls and jumps
    through the import address table, and a switch's jump through a table of its cases in
    read-only data (an absolute table indexed by a register). A call through a table is
    never let pass: that is how a table of methods is called."""
    unguarded = []
    armed = False
    pattern = re.compile(r"^\s*([0-9a-f]+):\s+(call|jmp)l?\s+\*(.*)$")
    for line in run("objdump", "-d", "--no-show-raw-insn", "-M", "att", path).splitlines():
        match = pattern.match(line)
        if not match:
            if re.search(r"\scall", line):
                armed = False
            continue
        address, kind, operand = match.groups()
        operand = operand.split("<")[0].strip()
        absolute = re.fullmatch(r"0x([0-9a-f]+)", operand)
        if absolute:
            target = int(absolute.group(1), 16)
            if target == checkPointer:
                armed = True
                continue
            if importRange[0] <= target < importRange[1]:
                continue
        else:
            table = re.fullmatch(r"0x([0-9a-f]+)\(,%e[a-z]{2},4\)", operand)
            if kind == "jmp" and table and readOnly(int(table.group(1), 16)):
                continue
        if not armed:
            unguarded.append(f"{kind} *{operand} at 0x{address}")
        armed = False
    return unguarded


def checkPe(path):
    results = []
    try:
        pe = pefile.PE(path)
    except pefile.PEFormatError as error:
        raise Unreadable(f"not a PE file: {error.value}")
    optional = pe.OPTIONAL_HEADER
    characteristics = optional.DllCharacteristics
    base = optional.ImageBase
    relocations = optional.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    aslr = bool(characteristics & DYNAMIC_BASE) and relocations.Size > 0 and not pe.FILE_HEADER.Characteristics & RELOCS_STRIPPED
    results.append(("ASLR", aslr, "DYNAMIC_BASE with base relocations" if aslr else
                    f"DllCharacteristics 0x{characteristics:04x} lacks DYNAMIC_BASE or the file has no base relocations"))
    writableCode = [sectionName(s) for s in pe.sections
                    if s.Characteristics & SECTION_EXECUTE and s.Characteristics & SECTION_WRITE]
    nx = bool(characteristics & NX_COMPAT) and not writableCode
    results.append(("NX", nx, "NX_COMPAT, no writable code" if nx else
                    f"DllCharacteristics 0x{characteristics:04x} lacks NX_COMPAT" if not characteristics & NX_COMPAT
                    else f"sections both writable and executable: {writableCode}"))

    config = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct if hasattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG") else None
    field = (lambda name: getattr(config, name, 0) or 0) if config else (lambda name: 0)

    imports = optional.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IAT"]]
    importRange = (base + imports.VirtualAddress, base + imports.VirtualAddress + imports.Size)
    checkPointer = field("GuardCFCheckFunctionPointer")
    problems = []
    if not characteristics & GUARD_CF:
        problems.append(f"DllCharacteristics 0x{characteristics:04x} lacks GUARD_CF")
    if not config:
        problems.append("no load configuration")
    else:
        flags = field("GuardFlags")
        wanted = GUARD_CF_INSTRUMENTED | GUARD_CF_FUNCTION_TABLE_PRESENT
        if flags & wanted != wanted:
            problems.append(f"GuardFlags 0x{flags:x} do not say the code is instrumented and carries its table")
        if not field("GuardCFFunctionTable") or not field("GuardCFFunctionCount"):
            problems.append("no table of call targets")
        holder = sectionOf(pe, checkPointer - base) if checkPointer else None
        if holder is None:
            problems.append("no check pointer")
        elif holder.Characteristics & SECTION_WRITE:
            problems.append(f"the check pointer lies in the writable section {sectionName(holder)}")
    if not problems:
        def readOnly(address):
            holder = sectionOf(pe, address - base)
            return holder is not None and not holder.Characteristics & SECTION_WRITE
        unguarded = unguardedIndirectCalls(path, checkPointer, importRange, readOnly)
        if unguarded:
            problems.append(f"{len(unguarded)} indirect calls without the check: {', '.join(unguarded[:5])}")
    results.append(("guard", not problems, "; ".join(problems) or
                    f"GUARD_CF, {field('GuardCFFunctionCount')} call targets, every indirect call checked"))

    handlers = field("SEHandlerTable") and field("SEHandlerCount")
    seh = bool(characteristics & NO_SEH) or bool(handlers)
    results.append(("SEH", seh, "NO_SEH" if characteristics & NO_SEH else
                    f"SafeSEH table of {field('SEHandlerCount')} handlers" if handlers else
                    "neither NO_SEH nor a SafeSEH table: an overwritten exception record may point into this file"))

    cookie = field("SecurityCookie")
    problems = []
    holder = sectionOf(pe, cookie - base) if cookie else None
    if holder is None:
        problems.append("no stack cookie in the load configuration")
    else:
        if not holder.Characteristics & SECTION_WRITE:
            problems.append("the cookie lies in read-only data, where the loader cannot set it")
        if pe.get_dword_at_rva(cookie - base) != DEFAULT_SECURITY_COOKIE:
            problems.append("the cookie does not hold the default the loader replaces")
        code = b"".join(s.get_data() for s in pe.sections if s.Characteristics & SECTION_EXECUTE)
        if cookie.to_bytes(4, "little") not in code:
            problems.append("no code reads the cookie")
    results.append(("stack cookie", not problems, "; ".join(problems) or "the loader's cookie, read by the code"))

    problems = []
    tls = optional.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"]]
    if tls.Size:
        problems.append("a TLS directory, whose callbacks would run at load")
    if pe.get_data(optional.AddressOfEntryPoint, len(ENTRY_ANSWERS_TRUE)) != ENTRY_ANSWERS_TRUE:
        problems.append("the entry point does more than answer TRUE")
    results.append(("load", not problems, "; ".join(problems) or "nothing runs at load but the entry point's answer"))
    return results


def checkElf(path):
    results = []
    with open(path, "rb") as f:
        try:
            elf = module_elf.ModuleElf(f.read())
        except module_elf.Unreadable as problem:
            raise Unreadable(str(problem))
    kinds = [segment.kind for segment in elf.segments]
    flags = elf.value("DT_FLAGS") or 0
    relro = "PT_GNU_RELRO" in kinds
    bindNow = (elf.entry("DT_BIND_NOW") is not None or bool(flags & module_elf.DF_BIND_NOW) or
               bool((elf.value("DT_FLAGS_1") or 0) & module_elf.DF_1_NOW))
    results.append(("RELRO", relro and bindNow, "GNU_RELRO and BIND_NOW" if relro and bindNow else
                    "no GNU_RELRO segment" if not relro else "no BIND_NOW: entries bound lazily stay writable"))

    stack = [segment.header["p_flags"] for segment in elf.segments if segment.kind == "PT_GNU_STACK"]
    writableCode = [f"0x{segment.header['p_vaddr']:x}" for segment in elf.segments if segment.kind == "PT_LOAD"
                    and segment.header["p_flags"] & module_elf.PF_W and segment.header["p_flags"] & module_elf.PF_X]
    executableStack = any(segmentFlags & module_elf.PF_X for segmentFlags in stack)
    nx = bool(stack) and not executableStack and not writableCode
    results.append(("NX", nx, "stack and data not executable" if nx else
                    "no GNU_STACK segment: the stack is executable" if not stack else
                    "an executable stack" if executableStack else
                    f"a segment both writable and executable at {', '.join(writableCode)}"))

    problems = ["DT_TEXTREL"] if elf.entry("DT_TEXTREL") is not None else []
    if flags & module_elf.DF_TEXTREL:
        problems.append("DF_TEXTREL")
    readOnly = [target for target in elf.relocationTargets if not elf.writable(target)]
    if readOnly:
        problems.append(f"{len(readOnly)} relocations outside writable segments, at 0x{readOnly[0]:x}")
    results.append(("text", not problems, f"text relocations: {'; '.join(problems)}" if problems else "no text relocations"))

    results.append(("libraries", not elf.needed, "needs no library" if not elf.needed else f"needs {elf.needed}"))

    problems = [tag for tag in ("DT_INIT", "DT_FINI") if elf.entry(tag) is not None]
    for name in LOAD_ARRAYS:
        if elf.entry(f"DT_{name}") is not None and elf.value(f"DT_{name}SZ"):
            problems.append(f"{name} of {elf.value(f'DT_{name}SZ') // 4} entries")
    results.append(("load", not problems, f"runs code at load or unload: {', '.join(problems)}" if problems else
                    "nothing runs at load or unload"))

    canary = "%gs:0x14" in run("objdump", "-d", "--no-show-raw-insn", path)
    results.append(("canary", canary, "code reads the thread's canary" if canary else "no code reads the stack canary"))
    return results


def check(path):
    if os.path.isdir(path):
        raise Unreadable("a folder, not a module file")
    try:
        with open(path, "rb") as f:
            magic = f.read(4)
    except OSError as error:
        raise Unreadable(error.strerror.lower() if error.strerror else str(error))
    try:
        if magic == b"\x7fELF":
            return checkElf(path)
        if magic[:2] == b"MZ":
            return checkPe(path)
    except subprocess.CalledProcessError as error:
        raise Unreadable(f"{error.cmd[0]} cannot read it")
    raise Unreadable("neither a PE nor an ELF file")


def main():
    parser = cli.Parser("check-protections", "tools/check-protections.py FILE...", __doc__)
    parser.add_argument("files", nargs="*")
    paths = parser.parse(counted="no FILE given").files
    global pefile, module_elf
    pefile, module_elf = cli.imports("check-protections", "pefile", "module_elf")
    missing = 0
    for path in paths:
        try:
            results = check(path)
        except Unreadable as problem:
            results = [("file", False, str(problem))]
        for name, present, detail in results:
            missing += not present
            print(f"{'OK     ' if present else 'MISSING'} {path}: {name}: {detail}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
