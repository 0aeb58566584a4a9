#!/usr/bin/env python3
"""Writes the profile fuzzer's seeds (fuzz/corpus/profile) from the shipped
machine profiles: machine.toml and the data files it names, each after a
"#@file NAME" line, and its drive folders as "#@folder NAME" (empty). ROM
images are cut to their first 512 bytes to keep the seeds small.
    fuzz/profile_seeds.py"""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "fuzz" / "corpus" / "profile"


def seed(profile: pathlib.Path) -> bytes:
    text = (profile / "machine.toml").read_text()
    parts = [text.encode()]
    names = re.findall(r'"([^"\s]+\.(?:bin|txt|hex))"', text)
    for name in dict.fromkeys(names):
        data = (profile / name).read_bytes()
        if name.startswith("rom/"):
            data = data[:512]
        parts.append(b"\n#@file " + name.encode() + b"\n" + data)
    for folder in re.findall(r'^folder = "([^"]+)"', text, re.M):
        parts.append(b"\n#@folder " + folder.encode() + b"\n")
    return b"".join(parts)


def main() -> None:
    OUT.mkdir(parents=True, exist_ok=True)
    for profile in sorted((ROOT / "machines").iterdir()):
        if (profile / "machine.toml").is_file():
            (OUT / profile.name).write_bytes(seed(profile))


if __name__ == "__main__":
    main()
