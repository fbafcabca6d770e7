#!/usr/bin/env python3
"""The portable zip of the deployable folder, for a desk without the right to install:

    make_zip.py <desk folder> <output.zip> <top folder name>

Every file of the folder under one top folder, in name order, with a fixed time stamp so that
the same folder gives the same zip. Unpacked anywhere, velmora.exe starts from there; it reads
its settings from the user's %LOCALAPPDATA%\\velmora\\velmora.conf (no machine-wide file is made).
"""
import hashlib
import pathlib
import sys
import zipfile

desk, output, top = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
files = sorted(p for p in desk.rglob("*") if p.is_file())
# The build runs this every time: the zip is made again only when the folder changed.
state = hashlib.sha256(repr(sys.argv).encode())
for path in [pathlib.Path(__file__)] + files:
    state.update(f"{path}\0{path.stat().st_size}\0{path.stat().st_mtime_ns}\0".encode())
stamp = output.with_name("." + output.name + ".state")
if output.exists() and stamp.exists() and stamp.read_text() == state.hexdigest():
    sys.exit(0)
stamp.unlink(missing_ok=True)
partial = output.with_name(output.name + ".partial")
with zipfile.ZipFile(partial, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for path in files:
        entry = zipfile.ZipInfo(f"{top}/{path.relative_to(desk).as_posix()}", date_time=(2026, 1, 1, 0, 0, 0))
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.external_attr = 0o644 << 16
        archive.writestr(entry, path.read_bytes())
partial.replace(output)
stamp.write_text(state.hexdigest())
print(f"make_zip: {output} ({len(files)} files)")
