#!/usr/bin/env python3
"""alter_module.py IN OUT: a copy of a module file with one message text changed in place (the
same length), a module that answers differently for qvhost compare to find."""
import sys

OLD = b"Invalid flag encountered in simulink"
NEW = b"Unknown flag encountered in simulink"

data = open(sys.argv[1], 'rb').read()
if data.count(OLD) != 1:
    sys.exit(f"alter_module: expected the text once in {sys.argv[1]}, found it {data.count(OLD)} times")
open(sys.argv[2], 'wb').write(data.replace(OLD, NEW))
