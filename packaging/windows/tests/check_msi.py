#!/usr/bin/env python3
"""Checks velmora's MSI with msitools' own readers (msiinfo, msidump), without installing it.

    check_msi.py <package.msi> <desk folder> <version> <manufacturer> [<portable.zip>]

- the tables an installation needs are there, and the summary says a 64-bit package;
- the files are the deployable folder's files exactly, all under Program Files\\velmora;
- nothing else is placed outside that folder but the Start-menu shortcut, velmora.conf in
  %PROGRAMDATA%\\velmora (its two values, removed on uninstall) and registry values under
  HKLM\\SOFTWARE\\<manufacturer>\\velmora (removed on uninstall);
- version, maker, upgrade code, per-machine install, properties and access lists;
- the portable zip holds the same files, byte for byte, under one folder velmora.
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import zipfile

UPGRADE_CODE = "{182E0C99-469E-4C1C-A497-6F11D637911D}"
TABLES = ["File", "Component", "Directory", "Feature", "FeatureComponents", "Media", "Property",
          "InstallExecuteSequence", "Shortcut", "Icon", "Registry", "RegLocator", "AppSearch",
          "Upgrade", "IniFile", "RemoveFile", "CreateFolder", "MsiLockPermissionsEx", "CustomAction"]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def read_tables(package, folder):
    # msidump writes the binary columns (the icon) below the current folder.
    subprocess.run(["msidump", "-d", folder, "-t", os.path.abspath(package)], check=True, stdout=subprocess.DEVNULL,
                   cwd=folder)
    tables = {}
    for path in pathlib.Path(folder).glob("*.idt"):
        lines = path.read_bytes().decode("cp1252").split("\r\n")
        columns = lines[0].split("\t")
        tables[path.stem] = [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]
    return tables


def long_name(default_dir):
    """The long name of a Directory's DefaultDir or a File's FileName ("short|long")."""
    target = default_dir.split(":")[0]
    return target.split("|")[-1]


def main():
    package, desk, version, manufacturer = sys.argv[1:5]
    listed = set(subprocess.run(["msiinfo", "tables", package], check=True, capture_output=True,
                                text=True).stdout.split())
    for table in TABLES:
        check(table in listed, f"table {table} missing")
    summary = subprocess.run(["msiinfo", "suminfo", package], check=True, capture_output=True, text=True).stdout
    check("Template: x64;1033" in summary, "not a 64-bit package:\n" + summary)

    with tempfile.TemporaryDirectory() as folder:
        t = read_tables(package, folder)

    properties = {row["Property"]: row["Value"] for row in t["Property"]}
    for name, value in [("ProductVersion", version), ("Manufacturer", manufacturer), ("ProductName", "velmora"),
                        ("UpgradeCode", UPGRADE_CODE), ("ALLUSERS", "1"), ("ARPPRODUCTICON", "velmora.ico")]:
        check(properties.get(name) == value, f"property {name} is {properties.get(name)!r}, not {value!r}")
    for name in ["UPLOADSERVICEBASE", "UPLOADAPIKEY"]:
        check(name in properties.get("SecureCustomProperties", "").split(";"), f"{name} is not a secure property")
    check("UPLOADAPIKEY" in properties.get("MsiHiddenProperties", "").split(";"), "the key is not hidden in logs")

    # Where each directory lies, as a path from TARGETDIR.
    directories = {row["Directory"]: row for row in t["Directory"]}

    def path_of(directory):
        parts = []
        while directory and directory != "TARGETDIR":
            row = directories[directory]
            name = long_name(row["DefaultDir"])
            parts.append(directory if name == "." else name)
            directory = row["Directory_Parent"]
        return "/".join(reversed(parts))

    program_folder = "ProgramFiles64Folder/velmora"
    components = {row["Component"]: row for row in t["Component"]}
    installed = set()
    for row in t["File"]:
        folder = path_of(components[row["Component_"]]["Directory_"])
        check(folder == program_folder or folder.startswith(program_folder + "/"),
              f"file {row['FileName']} goes to {folder}")
        installed.add((folder + "/" + long_name(row["FileName"]))[len(program_folder) + 1:])
    expected = {path.relative_to(desk).as_posix() for path in pathlib.Path(desk).rglob("*") if path.is_file()}
    check(installed == expected, f"files differ from the folder: only in the package {sorted(installed - expected)}, "
                                 f"only in the folder {sorted(expected - installed)}")
    check("velmora.exe" in installed, "no velmora.exe")
    # Every component whose files come from the folder lives under Program Files\velmora.
    own = {"StartMenuShortcut", "MachineConfigFolder", "MachineServiceBase", "MachineApiKey"}
    for name, row in components.items():
        if name not in own:
            folder = path_of(row["Directory_"])
            check(folder.startswith(program_folder), f"component {name} installs into {folder}")

    shortcuts = t["Shortcut"]
    check(len(shortcuts) == 1 and path_of(shortcuts[0]["Directory_"]) == "ProgramMenuFolder"
          and shortcuts[0]["Target"] == "[INSTALLDIR]velmora.exe" and shortcuts[0]["Icon_"] == "velmora.ico",
          f"shortcut: {shortcuts}")
    key = f"SOFTWARE\\{manufacturer}\\velmora"
    for row in t["Registry"]:
        # Root 2 is HKLM; values without the "+" / "-" key markers are removed on uninstall.
        check(row["Root"] == "2" and row["Key"] == key and row["Name"] not in ("+", "-", "*"),
              f"registry entry outside {key} or kept after uninstall: {row}")
    for row in t["IniFile"]:
        check(path_of(row["DirProperty"]) == "CommonAppDataFolder/velmora" and row["FileName"] == "velmora.conf",
              f"ini entry elsewhere: {row}")
    check({(r["Key"], r["Value"]) for r in t["IniFile"]} ==
          {("uploadServiceBase", "[UPLOADSERVICEBASE]"), ("uploadApiKey", "[UPLOADAPIKEY]")}, "ini values")
    check(not t.get("RemoveFile"), f"files removed: {t.get('RemoveFile')}")
    for row in t["CreateFolder"]:
        check(path_of(row["Directory_"]) == "CommonAppDataFolder/velmora", f"created folder {row}")
    locks = {row["LockObject"]: row["SDDLText"] for row in t["MsiLockPermissionsEx"]}
    check(locks.get("MACHINECONFIGDIR") == "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)",
          f"folder access list: {locks}")
    check(locks.get("RememberApiKey") == "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)", f"remembered key's access list: {locks}")
    # Nothing else touches the system: no services, no environment, no files moved or removed elsewhere.
    for table in ["ServiceInstall", "ServiceControl", "Environment", "MoveFile", "DuplicateFile", "Binary"]:
        check(not t.get(table), f"unexpected rows in {table}: {t.get(table)}")
    for row in t["CustomAction"]:
        check(int(row["Type"]) & 0x3F == 51, f"custom action other than setting a property: {row}")

    upgrades = {row["ActionProperty"]: row for row in t["Upgrade"]}
    check(upgrades.get("WIX_UPGRADE_DETECTED", {}).get("VersionMax") == version
          and int(upgrades["WIX_UPGRADE_DETECTED"]["Attributes"]) & 512, f"upgrade rows: {t['Upgrade']}")
    check("WIX_DOWNGRADE_DETECTED" in upgrades, "no downgrade guard")
    sequence = {row["Action"]: int(row["Sequence"]) for row in t["InstallExecuteSequence"]}
    check(sequence.get("AppSearch", 1 << 30) < sequence.get("RemoveExistingProducts", 0) <
          sequence.get("InstallInitialize", 0), "the earlier version is not removed before the new one is installed")
    check(sequence.get("AppSearch", 0) and "WriteIniValues" in sequence and "RemoveIniValues" in sequence,
          "ini actions not scheduled")
    order = ["KeepGivenServiceBase", "KeepGivenApiKey", "AppSearch", "UseGivenServiceBase", "UseGivenApiKey",
             "CostFinalize", "SetInstallLocation", "InstallValidate"]
    check([sequence.get(action, -1) for action in order] == sorted(sequence.get(action, -1) for action in order)
          and -1 not in [sequence.get(action, -1) for action in order],
          f"given values not kept around AppSearch: {[(a, sequence.get(a)) for a in order]}")

    if len(sys.argv) > 5:
        with zipfile.ZipFile(sys.argv[5]) as archive:
            names = {name for name in archive.namelist() if not name.endswith("/")}
            check(names == {"velmora/" + name for name in expected}, f"zip holds {sorted(names)}")
            for name in expected & {name[len("velmora/"):] for name in names}:
                check(archive.read("velmora/" + name) == pathlib.Path(desk, name).read_bytes(),
                      f"{name} differs in the zip")

    for failure in failures:
        print("check_msi:", failure, file=sys.stderr)
    if not failures:
        size = os.path.getsize(package)
        unpacked = sum(path.stat().st_size for path in pathlib.Path(desk).rglob("*") if path.is_file())
        print(f"check_msi: {package}: {len(installed)} files; package {size} bytes, folder {unpacked} bytes "
              f"({100 * size / max(unpacked, 1):.0f} %)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
