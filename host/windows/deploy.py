#!/usr/bin/env python3
"""Completes a desk folder: copies the Qt plugins velmora loads, then every DLL that a program
or library in the folder imports and that is found in the search folders (Qt, QCoro, libcurl,
the MinGW runtime), until nothing more is missing. DLLs found in none of them are the system's
own and are listed, not copied.

    deploy.py <folder> --objdump <x86_64-w64-mingw32-objdump> --plugins <qt plugins folder>
              --plugin platforms/qwindows.dll ... --search <folder> ...
"""
import argparse
import pathlib
import shutil
import subprocess
import sys


def imports(objdump, path):
    out = subprocess.run([objdump, "-p", str(path)], check=True, capture_output=True, text=True).stdout
    return [line.split("DLL Name:", 1)[1].strip() for line in out.splitlines() if "DLL Name:" in line]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--plugins", type=pathlib.Path, required=True)
    parser.add_argument("--plugin", action="append", default=[])
    parser.add_argument("--search", type=pathlib.Path, action="append", default=[])
    args = parser.parse_args()

    for plugin in args.plugin:
        source = args.plugins / plugin
        if not source.is_file():
            sys.exit(f"deploy: the Qt plugin {source} is missing")
        target = args.folder / plugin
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source, target)

    available = {}
    for folder in args.search:
        for path in sorted(folder.glob("*.dll")):
            available.setdefault(path.name.lower(), path)

    present = {p.name.lower() for p in args.folder.rglob("*") if p.is_file()}
    system = set()
    pending = [p for p in args.folder.rglob("*") if p.suffix.lower() in (".exe", ".dll", ".so")]
    while pending:
        binary = pending.pop()
        for name in imports(args.objdump, binary):
            key = name.lower()
            if key in present or key in system:
                continue
            if key in available:
                target = args.folder / available[key].name
                shutil.copy2(available[key], target)
                present.add(key)
                pending.append(target)
            else:
                system.add(key)
    print("deploy: system DLLs imported: " + " ".join(sorted(system)))


if __name__ == "__main__":
    main()
