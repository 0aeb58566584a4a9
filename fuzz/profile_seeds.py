#!/usr/bin/env python3
"""Writes the profile fuzzer's seeds (fuzz/corpus/profile) from the shipped
machine profiles: machine.toml and the data files it names, each after a
"#@file NAME" line, and its drive folders as "#@folder NAME" (empty). ROM
images are cut to their first 512 bytes to keep the seeds small. Beside them,
profiles that nest past the reader's bound (a dotted key, a table header,
arrays and inline tables thousands deep), which must be refused, not crash.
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


# Each under the fuzzer's input length (48000 bytes), far past the bound of 64.
DEEP_SEEDS = {
    "deep-key": "[cmos]\nset = []\n\n" + "a" + ".a" * 10000 + " = 1\n",
    "deep-header": "[cmos]\nset = []\n\n[" + "a." * 10000 + "a]\nb = 1\n",
    "deep-arrays": "v = " + "[" * 10000 + "]" * 10000 + "\n",
    "deep-inline-tables": "v = " + "{a=" * 5000 + "1" + "}" * 5000 + "\n",
}


def main() -> None:
    OUT.mkdir(parents=True, exist_ok=True)
    for profile in sorted((ROOT / "machines").iterdir()):
        if (profile / "machine.toml").is_file():
            (OUT / profile.name).write_bytes(seed(profile))
    for name, text in DEEP_SEEDS.items():
        (OUT / name).write_text(text)


if __name__ == "__main__":
    main()
