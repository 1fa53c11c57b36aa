"""Imported by the project's Python tools: their command lines in the style of the shell tools'
(tools/cli.sh), on argparse, and the packages they need named when they are missing.

  Parser(NAME, SYNOPSIS, DOC)   --help and -h: "usage: SYNOPSIS" and DOC on stdout, exit code 0;
                                a usage error: "NAME: PROBLEM; usage: SYNOPSIS (--help for more)"
                                on stderr, exit code 2. Its positional arguments are declared
                                optional (nargs "?" or "*"); parse(..., counted=PROBLEM) refuses
                                an unknown option first, then an argument missing or one too many
                                with PROBLEM
  imports(NAME, MODULE...)      the modules imported; one missing, or a module that needs one,
                                ends the tool with one line naming its Debian package and how
                                the install step brings it, exit code 3
"""
import argparse
import importlib
import sys

# The Debian package of each module from outside Python's own library that the tools import.
PACKAGES = {"pefile": "python3-pefile", "elftools": "python3-pyelftools"}
MISSING_MODULE = 3


class Parser(argparse.ArgumentParser):
    def __init__(self, name, synopsis, doc):
        super().__init__(prog=name, usage=synopsis, description=doc, allow_abbrev=False)

    def format_help(self):
        return f"usage: {self.usage}\n{self.description.rstrip()}\n"

    def error(self, message):
        print(f"{self.prog}: {message}; usage: {self.usage} (--help for more)", file=sys.stderr)
        sys.exit(2)

    def parse(self, argv=None, counted="wrong arguments"):
        arguments, rest = self.parse_known_args(argv)
        options = [word for word in rest if word.startswith("-") and word != "-"]
        if options:
            self.error(f"unknown option {options[0]}")
        given = [getattr(arguments, action.dest) for action in self._get_positional_actions()]
        if rest or any(value is None or value == [] for value in given):
            self.error(counted)
        return arguments


def imports(name, *modules):
    try:
        return [importlib.import_module(module) for module in modules]
    except ModuleNotFoundError as missing:
        if missing.name not in PACKAGES:
            raise
        print(f"{name}: this Python ({sys.executable}) lacks the module {missing.name}; bash tools/install-deps.sh "
              f"installs it for /usr/bin/python3 (Debian's {PACKAGES[missing.name]})", file=sys.stderr)
        sys.exit(MISSING_MODULE)
