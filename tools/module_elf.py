"""A 32-bit little-endian ELF module file as the loader reads it: its program headers, and the
dynamic section that PT_DYNAMIC points at (the section headers, which the loader never reads,
are not read either). Read with pyelftools (Debian's python3-pyelftools) by
tools/check-protections.py, and by tests/protection_fixture.py, which writes records built
here back into a copy of the file.

  ModuleElf(DATA)    DATA the file's bytes; Unreadable if they are no such file
    .segments        each program header: .kind ("PT_LOAD", ...), .where (the header's file
                     offset), .header (pyelftools' record: p_offset, p_vaddr, p_flags, ...)
    .dynamic         each dynamic entry up to DT_NULL: .tag ("DT_NEEDED", ...), .value, .where
    .needed          the NEEDED entries' library names
    .value(TAG)      the first TAG entry's value (None without one); .entry(TAG) the entry
    .fileOffset(ADDRESS), .writable(ADDRESS)   where a loaded address lies in the file; whether
                     a writable LOAD segment holds it
    .relocationTargets   the address each relocation of the REL, RELA and PLT tables writes
    .changed(RECORD, WHERE, **FIELDS)   the bytes of the record at file offset WHERE with FIELDS
                     changed: RECORD "Elf_Phdr", "Elf_Dyn" or "Elf_Rel", FIELDS named as in
                     pyelftools ("p_flags", "d_tag", "r_offset", ...)
"""
import collections
import io

from elftools.common.exceptions import ELFError
from elftools.common.utils import struct_parse
from elftools.elf.constants import P_FLAGS
from elftools.elf.dynamic import Dynamic
from elftools.elf.elffile import ELFFile
from elftools.elf.enums import ENUM_DT_FLAGS, ENUM_DT_FLAGS_1

PF_X, PF_W = P_FLAGS.PF_X, P_FLAGS.PF_W
DF_TEXTREL, DF_BIND_NOW = ENUM_DT_FLAGS["DF_TEXTREL"], ENUM_DT_FLAGS["DF_BIND_NOW"]
DF_1_NOW = ENUM_DT_FLAGS_1["DF_1_NOW"]

Segment = collections.namedtuple("Segment", "kind where header")
DynamicEntry = collections.namedtuple("DynamicEntry", "tag value where")


class Unreadable(Exception):
    """A file whose headers cannot be read as a module file's."""


class _Stream(io.BytesIO):
    """The file's bytes, noting whether a read ran past their end."""
    short = False

    def read(self, size=-1):
        chunk = super().read(size)
        if size is not None and 0 <= size != len(chunk):
            self.short = True
        return chunk


class ModuleElf:
    def __init__(self, data):
        self.stream = _Stream(bytes(data))
        try:
            self.elf = ELFFile(self.stream)
            if self.elf.elfclass != 32 or not self.elf.little_endian:
                raise Unreadable("not a 32-bit little-endian ELF file")
            self.segments = [self._segment(n) for n in range(self.elf.num_segments())]
            self.dynamic, self.needed, self.tables = [], [], Dynamic(self.stream, self.elf, None, 0, True)
            for segment in self.segments:
                if segment.kind == "PT_DYNAMIC":
                    self._readDynamic(segment.header)
                    break
            for tag in ("DT_REL", "DT_RELA", "DT_JMPREL", "DT_STRTAB"):
                if self.value(tag) is not None and next(self.elf.address_offsets(self.value(tag)), None) is None:
                    raise Unreadable(f"the dynamic section points at 0x{self.value(tag):x}, outside its segments")
            self.relocationTargets = [relocation["r_offset"] for table in self.tables.get_relocation_tables().values()
                            for relocation in table.iter_relocations()
                            if relocation["r_info_type"]]  # type 0, R_386_NONE, writes nothing
        except (ELFError, StopIteration, UnicodeDecodeError) as error:
            if self.stream.short:
                raise Unreadable(f"cut short: its headers run past its {len(data)} bytes")
            if isinstance(error, StopIteration):
                raise Unreadable("a relocation table without its size or its entries' size")
            raise Unreadable(f"its headers cannot be read: {error}")

    def _segment(self, n):
        where = self.elf["e_phoff"] + n * self.elf["e_phentsize"]
        header = struct_parse(self.elf.structs.Elf_Phdr, self.stream, stream_pos=where)
        return Segment(header["p_type"], where, header)

    def _readDynamic(self, header):
        self.tables = Dynamic(self.stream, self.elf, None, header["p_offset"], header["p_filesz"] == 0)
        size = self.elf.structs.Elf_Dyn.sizeof()
        for n, tag in enumerate(self.tables.iter_tags()):
            if tag["d_tag"] == "DT_NULL":
                break
            self.dynamic.append(DynamicEntry(tag["d_tag"], tag["d_val"], header["p_offset"] + n * size))
            if tag["d_tag"] == "DT_NEEDED":
                self.needed.append(tag.needed)

    def entry(self, tag):
        return next((entry for entry in self.dynamic if entry.tag == tag), None)

    def value(self, tag):
        entry = self.entry(tag)
        return None if entry is None else entry.value

    def fileOffset(self, address):
        offset = next(self.elf.address_offsets(address), None)
        if offset is None:
            raise Unreadable(f"0x{address:x} lies in no segment of the file")
        return offset

    def writable(self, address):
        return any(segment.kind == "PT_LOAD" and segment.header["p_flags"] & PF_W and
                   segment.header["p_vaddr"] <= address < segment.header["p_vaddr"] + segment.header["p_memsz"]
                   for segment in self.segments)

    def changed(self, record, where, **fields):
        layout = getattr(self.elf.structs, record)
        values = struct_parse(layout, self.stream, stream_pos=where)
        values.update(fields)
        return layout.build(values)
