#!/usr/bin/env python3
"""Compiles every library, services and tool source of a build for aarch64.

Each compile command of BUILD-DIR/compile_commands.json under libravel/,
services/ or tools/ is run again with Debian's aarch64 cross compiler, the
same options and definitions, into object files in a temporary folder.  The
cross compiler's own C and C++ headers come first; the headers of the
libraries the sources include (PROJ, GSL, libpng, CLI11, nlohmann-json) are
the host's, which hold no processor-specific code.  Fails, printing the
compiler's messages, when any source does not compile.

    tests/check_aarch64.py BUILD-DIR [JOBS]
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile

FOLDERS = ("libravel", "services", "tools")
CROSS = {"c": "aarch64-linux-gnu-gcc", "c++": "aarch64-linux-gnu-g++"}


def cross_command(entry, root, objects):
    """The entry's command for the cross compiler, writing into objects."""
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    compiler = CROSS["c"] if source.endswith(".c") else CROSS["c++"]
    command = [compiler]
    skip = False
    for argument in arguments[1:]:
        if skip:
            skip = False
            continue
        if argument == "-o":
            skip = True
            continue
        if argument.startswith("-march=") or argument.startswith("-mtune="):
            continue
        command.append(argument)
    name = os.path.relpath(source, root).replace(os.sep, "_") + ".o"
    command += ["-idirafter", "/usr/include", "-o", os.path.join(objects, name)]
    return source, command


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    build = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) == 3 else (os.cpu_count() or 2)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(build, "compile_commands.json")) as database:
        entries = json.load(database)
    with tempfile.TemporaryDirectory(prefix="ravel-aarch64-") as objects:
        commands = {}
        for entry in entries:
            source, command = cross_command(entry, root, objects)
            relative = os.path.relpath(source, root)
            if relative.split(os.sep)[0] in FOLDERS and relative not in commands:
                commands[relative] = (entry["directory"], command)
        if not commands:
            print("check_aarch64: no library, services or tool source in the build",
                  file=sys.stderr)
            return 1

        def compile_one(item):
            relative, (directory, command) = item
            done = subprocess.run(command, cwd=directory, capture_output=True, text=True)
            return relative, done.returncode, done.stdout + done.stderr

        failed = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for relative, status, output in pool.map(compile_one, sorted(commands.items())):
                if status != 0:
                    failed.append(relative)
                    sys.stderr.write(output)
        if failed:
            print("check_aarch64: %d of %d sources do not compile for aarch64: %s"
                  % (len(failed), len(commands), " ".join(failed)), file=sys.stderr)
            return 1
        print("check_aarch64: %d sources compiled for aarch64" % len(commands))
        return 0


if __name__ == "__main__":
    sys.exit(main())
