#!/usr/bin/env python3
"""Installs a build tree into a temporary prefix and checks the installed tree.

Every problem found is printed; the exit code is 1 when there was any. A validator that is
missing is a problem too: the test tools are part of what the tests need.
"""
import argparse
import configparser
import gzip
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
CATEGORIES = "AudioVideo;Audio;"

problems = []


def problem(text):
    problems.append(text)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def run_validator(name, command, refused=("error:",)):
    if not command[0]:
        problem(f"{name} is not installed (scripts/install-deps.sh test)")
        return
    result = subprocess.run(command, capture_output=True, text=True)
    output = (result.stdout + result.stderr).strip()
    if result.returncode != 0 or any(word in output.lower() for word in refused):
        problem(f"{name} rejects {command[-1]}:\n{output}")


def check_desktop_entry(path, args):
    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str
    with open(path, encoding="utf-8") as f:
        entry.read_file(f)
    fields = entry["Desktop Entry"]
    expected = {
        "Type": "Application",
        "Name": "Sorvane",
        "Exec": "sorvane",
        "Icon": args.app_id,
        "Categories": CATEGORIES,
    }
    for key, value in expected.items():
        if fields.get(key) != value:
            problem(f"desktop entry: {key}={fields.get(key)!r}, expected {value!r}")
    for key in ("Name[zh_CN]", "GenericName", "GenericName[zh_CN]", "Comment", "Comment[zh_CN]",
                "Keywords", "Keywords[zh_CN]"):
        if not fields.get(key):
            problem(f"desktop entry: no {key}")
    # A hint counts too: two main categories put the entry twice into some menus.
    run_validator("desktop-file-validate", [args.desktop_file_validate, path],
                  refused=("error:", "hint:"))


def check_metainfo(path, args):
    root = ET.parse(path).getroot()
    def text(tag):
        node = root.find(tag)
        return node.text.strip() if node is not None and node.text else None
    expected = {
        "id": args.app_id,
        "launchable": args.app_id + ".desktop",
        "project_license": "GPL-3.0-or-later",
        "metadata_license": "CC0-1.0",
    }
    for tag, value in expected.items():
        if text(tag) != value:
            problem(f"metainfo: <{tag}> is {text(tag)!r}, expected {value!r}")
    lang = "{http://www.w3.org/XML/1998/namespace}lang"
    for tag in ("summary", "description/p"):
        if not any(n.get(lang) == "zh_CN" for n in root.findall(tag)):
            problem(f"metainfo: no Chinese <{tag}>")
    releases = [r.get("version") for r in root.findall("releases/release")]
    if not releases or releases[0] != args.version:
        problem(f"metainfo: newest release is {releases[:1]}, expected {args.version}")
    if root.find("content_rating") is None:
        problem("metainfo: no content rating")
    run_validator("appstreamcli", [args.appstreamcli, "validate", "--no-net", path])


def check_tree(prefix, args):
    share = os.path.join(prefix, "share")
    expected_files = {
        os.path.join(prefix, "bin", "sorvane"),
        os.path.join(share, "applications", args.app_id + ".desktop"),
        os.path.join(share, "metainfo", args.app_id + ".metainfo.xml"),
        os.path.join(share, "icons", "hicolor", "scalable", "apps", args.app_id + ".svg"),
        os.path.join(share, "man", "man1", "sorvane.1.gz"),
        os.path.join(share, "doc", "sorvane", "README.md"),
        os.path.join(share, "doc", "sorvane", "copyright"),
        os.path.join(share, "doc", "sorvane", "changelog.gz"),
    }
    if args.runtime_dir:
        # The natural voices' runtime the build ships, with its notices.
        expected_files.add(os.path.join(prefix, args.runtime_dir, "libonnxruntime.so.1"))
        expected_files.add(os.path.join(share, "doc", "sorvane", "onnxruntime",
                                        "ThirdPartyNotices.txt"))
    icons = {size: os.path.join(share, "icons", "hicolor", f"{size}x{size}", "apps",
                                args.app_id + ".png") for size in ICON_SIZES}
    expected_files.update(icons.values())

    installed = {os.path.join(d, f) for d, _, files in os.walk(prefix) for f in files}
    for path in sorted(expected_files - installed):
        problem(f"not installed: {os.path.relpath(path, prefix)}")
    for path in sorted(installed - expected_files):
        problem(f"installed but not part of the program: {os.path.relpath(path, prefix)}")

    program = os.path.join(prefix, "bin", "sorvane")
    if os.path.exists(program):
        with open(program, "rb") as f:
            if f.read(4) != b"\x7fELF" or not os.access(program, os.X_OK):
                problem("bin/sorvane is not an executable program")
    for size, path in icons.items():
        if os.path.exists(path) and png_size(path) != (size, size):
            problem(f"icon {size}x{size} is a {png_size(path)} PNG")
    svg = os.path.join(share, "icons", "hicolor", "scalable", "apps", args.app_id + ".svg")
    if os.path.exists(svg) and not ET.parse(svg).getroot().tag.endswith("svg"):
        problem("the scalable icon is not an SVG")

    desktop = os.path.join(share, "applications", args.app_id + ".desktop")
    if os.path.exists(desktop):
        check_desktop_entry(desktop, args)
    metainfo = os.path.join(share, "metainfo", args.app_id + ".metainfo.xml")
    if os.path.exists(metainfo):
        check_metainfo(metainfo, args)

    man = os.path.join(share, "man", "man1", "sorvane.1.gz")
    if os.path.exists(man):
        page = gzip.open(man, "rt", encoding="utf-8").read()
        if ".TH SORVANE 1" not in page or f"Sorvane {args.version}" not in page:
            problem("the manual page has no title line with the version")
    changelog = os.path.join(share, "doc", "sorvane", "changelog.gz")
    if os.path.exists(changelog):
        head = gzip.open(changelog, "rt", encoding="utf-8").readline()
        if not head.startswith(f"sorvane ({args.version}) "):
            problem(f"the changelog starts with {head.strip()!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--desktop-file-validate", default="")
    parser.add_argument("--appstreamcli", default="")
    parser.add_argument("--runtime-dir", default="")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="sorvane-install-") as prefix:
        result = subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix],
                                capture_output=True, text=True)
        if result.returncode != 0:
            print(result.stdout + result.stderr)
            print("cmake --install failed")
            return 1
        check_tree(prefix, args)

    for p in problems:
        print("PROBLEM:", p)
    print("installed tree:", "ok" if not problems else f"{len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
