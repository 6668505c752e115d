#!/usr/bin/env python3
"""Writes the ZIP seeds of the zip_reader fuzz target (corpus/zip_reader/).

Run once by hand when a seed is added: python3 fuzz/make_zip_seeds.py
Python's zipfile writes the archives as common archivers do; the two kinds it
cannot write (a name in code page 866 without the UTF-8 flag, as Russian
Windows archivers store it, and Info-ZIP's Unicode path field 0x7075) are
laid out by hand.
"""
import io
import pathlib
import struct
import zipfile
import zlib

OUT = pathlib.Path(__file__).resolve().parent / "corpus" / "zip_reader"


def with_zipfile(name, build):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as archive:
        build(archive)
    (OUT / name).write_bytes(buf.getvalue())


def by_hand(name, entries):
    """entries: (raw name bytes, payload, flags, extra field) stored members."""
    body = b""
    directory = b""
    for raw, payload, flags, extra in entries:
        crc = zlib.crc32(payload)
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, 0, 0, 0, crc, len(payload), len(payload),
                            len(raw), len(extra)) + raw + extra + payload
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, 0, 0, 0, crc, len(payload),
                                 len(payload), len(raw), len(extra), 0, 0, 0, 0, offset) + raw + extra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(directory), len(body), 0)
    (OUT / name).write_bytes(body + directory + end)


def driver(archive):
    archive.writestr(zipfile.ZipInfo("usb_driver/"), b"")
    archive.writestr("usb_driver/android_winusb.inf",
                     b';\n; Android WinUSB driver installation.\n;\n[Version]\nSignature = "$Windows NT$"\n' * 3,
                     compress_type=zipfile.ZIP_DEFLATED)
    archive.writestr("usb_driver/readme.txt", b"stored member\n", compress_type=zipfile.ZIP_STORED)


def utf8_name(archive):
    archive.writestr("usb_driver/Драйвер.txt", b"utf-8 flagged name\n", compress_type=zipfile.ZIP_DEFLATED)


def symlink(archive):
    info = zipfile.ZipInfo("usb_driver/link")
    info.create_system = 3
    info.external_attr = 0o120777 << 16
    archive.writestr(info, b"../../etc/passwd")


def backslash(archive):
    archive.writestr("usb_driver\\x64\\winusb.cat", b"backslash separators\n")


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    with_zipfile("driver_stored_and_deflate.zip", driver)
    with_zipfile("utf8_flagged_name.zip", utf8_name)
    with_zipfile("symlink_member.zip", symlink)
    with_zipfile("backslash_name.zip", backslash)
    by_hand("cp866_name.zip", [("usb_driver/Инструкция.txt".encode("cp866"), b"cp866 name\n", 0, b"")])
    legacy = b"usb_driver/?????.txt"
    field = struct.pack("<BI", 1, zlib.crc32(legacy)) + "usb_driver/Читать.txt".encode("utf-8")
    by_hand("unicode_path_field.zip",
            [(legacy, b"unicode path field\n", 0, struct.pack("<HH", 0x7075, len(field)) + field)])


if __name__ == "__main__":
    main()
