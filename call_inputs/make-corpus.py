#!/usr/bin/env python3
"""Writes the seed corpus of the mex_function_fuzzer into call_inputs/corpus/: one small binary file per
edge case of the module's calls, in the fuzzer's input format (read front to back by
decodeCall() in call_decoder.cpp; qvhost transcript replays the corpus too, so the golden
transcript changes with it). Run it again after changing the format; it replaces the
directory's contents."""
import math
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
import cli  # noqa: E402  (tools/cli.py)

own = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')

# ---- Encoders mirroring the fuzzer's reader ---------------------------------------------------
def u8(v): return struct.pack('<B', v & 0xFF)
def u16(v): return struct.pack('<H', v & 0xFFFF)
def u32(v): return struct.pack('<I', v & 0xFFFFFFFF)
def f64(v): return struct.pack('<d', v)

# pickValue kinds
def val(v):
    """One array element. Numbers with a dedicated kind use it; others go in as raw doubles."""
    special = {'nan': 2, 'inf': 3, '-inf': 4, 'tag': 5, 'rec0': 6, 'rec1': 7,
               'big': 10, '2^31': 12, '-2^31-1': 13, '-2^31': 14, '2^31-1': 15, 'tag+.5': 16,
               'half': 17, 'below101': 18, '2^32+101': 19, '-101': 20, 'subnormal': 21}
    if isinstance(v, str):
        if v == '-0': return u8(1)
        return u8(special[v])
    if v == 0 and math.copysign(1.0, v) > 0:
        return u8(0)
    if isinstance(v, int) and 101 <= v <= 133:
        return u8(8) + u8(v - 101)
    if isinstance(v, int) and 0 <= v < 300:
        return u8(22) + u16(v)
    return u8(9) + f64(float(v))

def extent(n):
    if n < 5: return u8(n)
    if n < 17: return u8(204 + n)       # 204 is 12 * 17, so e % 17 == n
    return u8(253) + u32(n)

CLASSES = ['double', 'single', 'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64',
           'uint64', 'char', 'logical', 'cell']
ELEMENT = {'double': 8, 'single': 4, 'int8': 1, 'uint8': 1, 'int16': 2, 'uint16': 2, 'int32': 4,
           'uint32': 4, 'int64': 8, 'uint64': 8, 'char': 2, 'logical': 1, 'cell': 4}

def sparse(values, rows, cols, logical=False):
    """A sparse double (or logical) argument: each element a zero byte-flag or a value."""
    high = 17 if logical else 0   # 17 % 13 is not double, and its bit 0 asks for logical
    out = u8((high << 3) | 4) + extent(rows) + extent(cols)
    for v in (list(values) + [0] * (rows * cols))[:rows * cols]:
        out += u8(1) if v == 0 else u8(0) + val(v)
    return out

def arg(values=None, rows=None, cols=None, cls='double', complex=False, nodata=False):
    """A right-hand argument; None as the whole argument means a null array."""
    if values is None: values = []
    if rows is None: rows, cols = (len(values), 1) if values else (0, 0)
    form = 1 if nodata else (2 if complex else 3)
    # The fuzzer takes the class from the high five bits: double below 16, else high % 13.
    high = 0 if cls == 'double' else next(h for h in range(16, 32) if h % 13 == CLASSES.index(cls))
    out = u8((high << 3) | form) + extent(rows) + extent(cols)
    if nodata or rows > 16 or cols > 16: return out
    n = rows * cols
    if cls == 'double':
        vals = (list(values) + [0] * n)[:n]
        for v in vals: out += val(v)
        if complex: out += u8(0) * n      # the fuzzer reads byte 0 as an imaginary value of 1.0
    else:
        raw = b''.join(f64(float(v)) for v in values)
        size = n * ELEMENT[cls]
        out += (raw + b'\0' * size)[:size]
    return out

NULL_ARG = u8(0)
EMPTY = arg([])

def record(name='module', root='self', model_info=True, port_methods=True, methods=0,
           words=(), edits=(), sample_time_arg=None):
    assert len(words) < 8 and len(edits) < 24  # the fuzzer reads these counts modulo 8 and 24
    out = u8(len(edits))
    for where, value in edits: out += u16(where) + u8(value)
    out += u8(len(words))
    for word, bits in words: out += u8(word) + u8(3) + u32(bits)
    out += u8(1) + val(sample_time_arg) if sample_time_arg is not None else u8(0)
    null_name = False
    if name == 'module': out += u8(0)
    elif name == 'upper': out += u8(2)
    elif name == 'plus-x': out += u8(3)
    elif name == 'prefix': out += u8(4)
    elif isinstance(name, int): out += u8(5) + u8(name - 85)  # name of 85..88 'n's
    elif name is None: out += u8(0); null_name = True
    elif name == '': out += u8(7)
    else:
        out += u8(6) + u16(len(name)) + bytes((ord(c) | 1) for c in name)
    pointers = (7 if null_name else 0) | ({'self': 0, 'other': 1, 'null': 2}[root] << 3)
    pointers |= (0 if model_info else 0x20) | (0 if port_methods else 0x40)
    return out + u8(pointers) + u16(methods)

def call(left=-1, right=None, args=(), rec0=None, rec1=None, slot2='rec0', left_slots_null=False,
         failure=None, countdown=0, limit=None, exception=False, right_args_null=False):
    args = list(args)
    if right is None: right = len(args)
    kind = {-1: 0, 0: 1, 1: 2}.get(left, 3)
    head = kind | (0x4 if left_slots_null else 0) | ({None: 0, 'calloc': 1, 'matrix': 2, 'getpr': 3}[failure] << 3)
    head |= (0x20 if limit is not None else 0) | (0x40 if exception else 0) | (0x80 if right_args_null else 0)
    out = u8(head)
    if kind == 3: out += u32(left)
    if left_slots_null: out += u8(0)
    if failure: out += u8(countdown)
    if limit is not None: out += u32(limit)
    if right_args_null: out += u8(0)
    out += u8(right + 2) if -2 <= right <= 9 else u8(0xF0) + u32(right)
    out += (rec0 if rec0 is not None else record()) + (rec1 if rec1 is not None else record(name='other'))
    for a in args[:min(8, max(right, 0))]: out += a
    if left < 0: out += u8({'rec0': 0, 'rec1': 2, 'null': 3}[slot2])
    return out

def method(flag, **kw):
    return call(-1, args=[EMPTY, EMPTY, EMPTY, arg([flag])], **kw)

def sizes(left=1, flag=0, carrier=EMPTY, extra=(), **kw):
    flag_arg = flag if isinstance(flag, bytes) else arg([flag])
    return call(left, args=[EMPTY, carrier, EMPTY, flag_arg] + list(extra), **kw)

HOST = arg(['rec0', 'tag'], 2, 1)
ALL_METHODS = 0x3FFF
PORT_FLAGS, INDEX_ARG = 31, 4

# ---- The edge cases --------------------------------------------------------------------------
cases = {}
for flag in range(100, 135):
    cases[f'method-flag-{flag}-absent'] = method(flag)
    cases[f'method-flag-{flag}-present'] = method(flag, rec0=record(methods=ALL_METHODS))
for flag in (126, 127, 115, 116):
    cases[f'method-flag-{flag}-dims-slots'] = method(flag, rec0=record(methods=ALL_METHODS, words=[(PORT_FLAGS, 1)]))
for name, v in [('104.99', 104.99), ('minus-101', '-101'), ('nan', 'nan'), ('inf', 'inf'), ('zero', 0),
                ('minus-zero', '-0'), ('2^32+101', '2^32+101'), ('below-101', 'below101'), ('133.999', 133.999)]:
    cases[f'method-value-{name}'] = method(v)
cases['method-outputs-index-minus-2'] = method(104, rec0=record(words=[(INDEX_ARG, 0xFFFFFFFE)]))
cases['method-root-other'] = method(111, rec0=record(root='other'))
cases['method-root-null'] = method(200, rec0=record(root='null'))
cases['method-root-null-sample-times'] = method(101, rec0=record(root='null'))
cases['method-no-model-info'] = method(122, rec0=record(model_info=False, methods=ALL_METHODS))
cases['method-no-port-methods'] = method(128, rec0=record(port_methods=False, methods=ALL_METHODS))
cases['method-sample-time-args'] = method(122, rec0=record(methods=ALL_METHODS, words=[(INDEX_ARG, 2)], sample_time_arg='half'))
cases['method-slot2-null'] = method(111, slot2='null')
cases['method-slot2-other-record'] = method(111, slot2='rec1')
cases['method-no-left-slots'] = method(111, left_slots_null=True)
cases['method-right-count-3'] = call(-1, args=[EMPTY, EMPTY, EMPTY])
cases['method-null-right-args'] = method(111, right_args_null=True)
cases['method-null-flag'] = call(-1, args=[EMPTY, EMPTY, EMPTY, NULL_ARG])
cases['method-flag-no-data'] = call(-1, args=[EMPTY, EMPTY, EMPTY, arg(rows=1, cols=1, nodata=True)])
cases['method-flag-empty'] = call(-1, args=[EMPTY, EMPTY, EMPTY, arg(rows=0, cols=1)])
cases['method-flag-int64'] = call(-1, args=[EMPTY, EMPTY, EMPTY, arg([111], 1, 1, cls='int64')])
cases['method-flag-single'] = call(-1, args=[EMPTY, EMPTY, EMPTY, arg([111], 1, 1, cls='single')])
cases['method-getpr-fails'] = method(111, failure='getpr')
cases['method-left-count-min'] = call(-2**31, args=[EMPTY, EMPTY, EMPTY, arg([111])])

cases['sizes-command-line'] = sizes()
cases['sizes-command-line-left-0'] = sizes(left=0)
cases['sizes-six-arguments'] = sizes(extra=[arg([1]), arg([2])])
cases['sizes-right-3-left-2'] = call(2, args=[EMPTY, EMPTY, EMPTY])
cases['sizes-left-2'] = sizes(left=2)
cases['sizes-flag-1x2'] = sizes(flag=arg([0, 0], 1, 2))
cases['sizes-flag-complex'] = sizes(flag=arg([0], 1, 1, complex=True))
cases['sizes-flag-char'] = sizes(flag=arg([0], 1, 1, cls='char'))
cases['sizes-flag-single'] = sizes(flag=arg([0], 1, 1, cls='single'))
cases['sizes-flag-int32'] = sizes(flag=arg([0], 1, 1, cls='int32'))
cases['sizes-flag-uint64'] = sizes(flag=arg([0], 1, 1, cls='uint64'))
cases['sizes-flag-no-data'] = sizes(flag=arg(rows=1, cols=1, nodata=True))
cases['sizes-flag-int8-minus-1'] = sizes(flag=arg([0], 1, 1, cls='int8')[:-1] + b'\xff')
cases['sizes-flag-sparse-0'] = sizes(flag=sparse([0], 1, 1))
cases['sizes-flag-sparse-3'] = sizes(flag=sparse([3], 1, 1))
cases['sizes-flag-sparse-logical'] = sizes(flag=sparse([1], 1, 1, logical=True))
cases['sizes-flag-logical'] = sizes(flag=arg([0], 1, 1, cls='logical'))
cases['sizes-flag-null'] = sizes(flag=NULL_ARG)
cases['sizes-right-args-null'] = sizes(right_args_null=True)
for name, v in [('half', 'half'), ('nan', 'nan'), ('inf', 'inf'), ('2^31', '2^31'), ('-2^31-1', '-2^31-1'),
                ('3', 3), ('101', 101), ('-2^31', '-2^31'), ('minus-zero', '-0'), ('subnormal', 'subnormal')]:
    cases[f'sizes-flag-{name}'] = sizes(flag=arg([v]))
for name, tag in [('tag-half', 'tag+.5'), ('5200228', 5200228.0), ('nan', 'nan')]:
    cases[f'sizes-carrier-{name}'] = sizes(carrier=arg(['rec0', tag], 2, 1))
cases['sizes-carrier-3-rows'] = sizes(carrier=arg(['rec0', 'tag', 0], 3, 1))
cases['sizes-carrier-1x2'] = sizes(carrier=arg(['rec0', 'tag'], 1, 2))
cases['sizes-carrier-no-data'] = sizes(carrier=arg(rows=2, cols=1, nodata=True))
cases['sizes-carrier-2x0'] = sizes(carrier=arg(rows=2, cols=0))
cases['sizes-carrier-int64'] = sizes(carrier=arg([0, 5200229.0], 2, 1, cls='int64'))
cases['sizes-carrier-address-0'] = sizes(carrier=arg([0, 'tag'], 2, 1))
for address in (1, 2, 4096, 65532, -4, 1e6):
    cases[f'sizes-carrier-address-{address:g}'] = sizes(carrier=arg([address, 'tag'], 2, 1))
cases['sizes-carrier-sparse-host'] = sizes(carrier=sparse(['rec0', 'tag'], 2, 1))
cases['sizes-carrier-sparse-tag-only'] = sizes(carrier=sparse([0, 'tag'], 2, 1))
cases['sizes-carrier-logical'] = sizes(carrier=arg([1, 1], 2, 1, cls='logical'))
cases['sizes-carrier-2x3'] = sizes(carrier=arg(['rec0', 'tag', 1, 2, 3, 4], 2, 3))
cases['sizes-host'] = sizes(carrier=HOST)
cases['sizes-host-left-0'] = sizes(left=0, carrier=HOST)
cases['sizes-host-other-record'] = sizes(carrier=arg(['rec1', 'tag'], 2, 1), rec1=record())
cases['sizes-host-name-plus-x'] = sizes(carrier=HOST, rec0=record(name='plus-x'))
cases['sizes-host-name-upper'] = sizes(carrier=HOST, rec0=record(name='upper'))
cases['sizes-host-name-prefix'] = sizes(carrier=HOST, rec0=record(name='prefix'))
cases['sizes-host-name-85'] = sizes(carrier=HOST, rec0=record(name=85))
cases['sizes-host-name-86'] = sizes(carrier=HOST, rec0=record(name=86))
cases['sizes-host-name-empty'] = sizes(carrier=HOST, rec0=record(name=''))
cases['sizes-host-name-null'] = sizes(carrier=HOST, rec0=record(name=None))
cases['sizes-host-name-long'] = sizes(carrier=HOST, rec0=record(name='x' * 300))
cases['sizes-host-word-16-ones'] = sizes(carrier=HOST, rec0=record(words=[(16, 0xFFFFFFFF)]))
cases['sizes-host-word-2-ones'] = sizes(carrier=HOST, rec0=record(words=[(2, 0xFFFFFFFF)]))
cases['sizes-host-all-words'] = sizes(carrier=HOST, rec0=record(words=[(w, 0x80000001 + w) for w in range(0, 38, 6)]))
cases['sizes-no-left-slots'] = sizes(left_slots_null=True)
cases['sizes-host-no-left-slots'] = sizes(carrier=HOST, left_slots_null=True)
cases['sizes-exception-mode'] = sizes(left=2, exception=True)
for n in range(3):
    cases[f'sizes-calloc-fails-{n}'] = sizes(extra=[arg([1]), arg([2])], failure='calloc', countdown=n)
cases['sizes-matrix-fails'] = sizes(failure='matrix')
cases['sizes-host-matrix-fails'] = sizes(carrier=HOST, failure='matrix')
for n in range(3):
    cases[f'sizes-host-getpr-fails-{n}'] = sizes(carrier=HOST, failure='getpr', countdown=n)
cases['sizes-limit-519'] = sizes(limit=519)
cases['sizes-huge-right-count'] = sizes(right=2**31 - 1)
cases['sizes-right-count-64'] = sizes(right=64)
cases['sizes-right-count-65'] = sizes(right=65)
cases['sizes-flag-huge-shape'] = sizes(flag=arg(rows=2**31, cols=2**31 + 1, nodata=True))

# After a completed command-line call the fuzzer calls the stand-alone record's count hooks.
def hooks(*calls):
    out = u8(len(calls))
    for port, kind, count, refuse in calls:
        how = (1 if port == 'input' else 0) | ({'i8': 0, 'i32': 1, 'minus-1': 2, 'small': 3}[kind] << 1)
        how |= 0x10 if refuse else 0
        out += u8(how) + ({'i8': u8, 'i32': u32, 'minus-1': lambda v: b'', 'small': u8}[kind](count))
    return out
cases['sizes-hooks-taken'] = sizes() + hooks(('input', 'small', 3, False), ('output', 'small', 0, False),
                                             ('output', 'i8', 5, False))
cases['sizes-hooks-refused'] = sizes() + hooks(('input', 'minus-1', 0, False), ('output', 'small', 2, True),
                                               ('input', 'i32', 0x7FFFFFFF, False))

def main():
    parser = cli.Parser('make-corpus', 'call_inputs/make-corpus.py [OUT_DIR]', __doc__ +
                        '\nAn OUT_DIR other than call_inputs/corpus/ must be new or empty: its contents are never removed.')
    parser.add_argument('out', nargs='?', default=own)
    out = parser.parse(counted='one OUT_DIR at most').out
    if os.path.abspath(out) != own and os.path.exists(out) and (not os.path.isdir(out) or os.listdir(out)):
        parser.error(f'{out} is not a new or empty folder')
    # The project's own corpus is written anew; any other folder is new or empty.
    if os.path.abspath(out) == own:
        shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out, exist_ok=True)
    for name, data in sorted(cases.items()):
        with open(os.path.join(out, name.replace('^', 'p')), 'wb') as f: f.write(data)
    print(f'make-corpus: {len(cases)} inputs in {out}')

if __name__ == '__main__':
    sys.exit(main())
