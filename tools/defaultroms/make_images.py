#!/usr/bin/env python3
"""Writes the ROM images and the SMBIOS image of the default virtual PC.

The default PC is a 1998 Pentium II desktop: a Nordlake NL-P298 board with an
Award BIOS, and a Matrox G200 AGP card as its display. Run from the
repository root; the images go to machines/default/.
"""
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parents[2] / "machines" / "default"


def put(image, offset, data):
    if isinstance(data, str):
        data = data.encode("ascii") + b"\0"
    image[offset:offset + len(data)] = data


def checksum_byte(data):
    return (-sum(data)) & 0xFF


def system_rom():
    rom = bytearray(b"\xFF" * 0x10000)
    # Sign-on, copyright and BIOS identification texts of the boot block.
    put(rom, 0xE000, "Award Modular BIOS v4.51PG, Nordlake NL-P298 release 1.02")
    put(rom, 0xE040, "(C) 1984-1998 Award Software, Inc. All rights reserved.")
    put(rom, 0xE080, "Nordlake NL-P298 Pentium II PCI/AGP board")
    put(rom, 0xE0C0, "11/04/98-i440BX-NL98-2A69KN0FC-00")
    put(rom, 0xE100, "Press DEL to enter SETUP")
    # Plug and Play BIOS installation check structure (33 bytes, paragraph
    # aligned): signature, version 1.0, length, control, checksum, event
    # flag address, real-mode and protected-mode entry points.
    pnp = bytearray(b"$PnP" + bytes([0x10, 0x21]) + struct.pack("<HB", 0, 0) + struct.pack(
        "<IHHHIIHI", 0, 0x6C20, 0xF000, 0x6C20, 0xF0000, 0, 0xF000, 0xF0000))
    assert len(pnp) == 0x21
    pnp[8] = checksum_byte(pnp)
    put(rom, 0xF5B0, bytes(pnp))
    # Reset vector (JMP FAR F000:E05B), BIOS date and the PC/AT model byte.
    put(rom, 0xFFF0, bytes([0xEA, 0x5B, 0xE0, 0x00, 0xF0]))
    put(rom, 0xFFF5, b"11/04/98\0")
    put(rom, 0xFFFE, bytes([0xFC, 0x00]))
    return bytes(rom)


def video_rom():
    rom = bytearray(32 * 1024)
    # Option ROM header: 55 AA, size in 512-byte blocks, entry jump.
    put(rom, 0x0000, bytes([0x55, 0xAA, 0x40, 0xE9, 0x7D, 0x01]))
    put(rom, 0x001E, "IBM VGA Compatible")
    put(rom, 0x0040, "MATROX MGA-G200 AGP VGA/VBE BIOS (V1.3) Release 1.30")
    put(rom, 0x0080, "Copyright (C) 1998 Matrox Graphics Inc.")
    # PCI data structure: vendor 102B, device 0521, class 030000.
    pcir = b"PCIR" + struct.pack("<HHHHBBBBHHBBH", 0x102B, 0x0521, 0, 0x18, 0, 0, 0, 3,
                                 0x40, 0x0205, 0, 0x80, 0)
    put(rom, 0x0018, struct.pack("<H", 0x0100))
    put(rom, 0x0100, pcir)
    rom[-1] = checksum_byte(rom[:-1])
    return bytes(rom)


def structure(kind, handle, formatted, strings):
    body = bytes([kind, 4 + len(formatted)]) + struct.pack("<H", handle) + bytes(formatted)
    text = b"".join(s.encode("ascii") + b"\0" for s in strings)
    return body + (text + b"\0" if strings else b"\0\0")


def smbios_image():
    structures = [
        # BIOS: vendor, version, segment E000, date, 256 KB, characteristics.
        structure(0, 0x0000, [1, 2, 0x00, 0xE0, 3, 3] + list(struct.pack("<Q", 0x7FCB9E90)),
                  ["Award Software International, Inc.", "4.51 PG", "11/04/98"]),
        # System: maker, product, version, serial, UUID, wake-up by power switch.
        structure(1, 0x0001, [1, 2, 3, 4] + list(bytes.fromhex("4e4c425839383131343035324e433938")) + [6],
                  ["Nordlake Computer", "Profi 400", "1.0", "NC98-114052"]),
        # Base board: maker, product, version, serial.
        structure(2, 0x0002, [1, 2, 3, 4],
                  ["Nordlake Computer Corp.", "NL-P298", "Rev 1.02", "NLP8-0412-7731"]),
        # Chassis: maker, desktop, no version, serial, no asset tag, all safe.
        structure(3, 0x0003, [1, 0x03, 0, 2, 0, 3, 3, 3, 3],
                  ["Nordlake Computer", "NC98-114052"]),
        structure(127, 0x0004, [], []),
    ]
    table = b"".join(structures)
    count = len(structures)
    dmi = bytearray(b"_DMI_" + b"\0" + struct.pack("<HIHB", len(table), 0x20, count, 0x21))
    dmi[5] = checksum_byte(dmi)
    entry = bytearray(b"_SM_" + bytes([0, 0x1F, 2, 1]) + struct.pack("<H", max(map(len, structures)))
                       + bytes(6) + dmi)
    entry[4] = checksum_byte(entry)
    return bytes(entry) + bytes(0x20 - len(entry)) + table


def main():
    (OUT / "rom").mkdir(parents=True, exist_ok=True)
    (OUT / "rom" / "system.bin").write_bytes(system_rom())
    (OUT / "rom" / "video.bin").write_bytes(video_rom())
    (OUT / "smbios.bin").write_bytes(smbios_image())


if __name__ == "__main__":
    main()
