#!/usr/bin/env python3
"""Marks a PE image IMAGE_FILE_NET_RUN_FROM_SWAP, which the linker has no option for.

Windows then copies an image started from a network path into the paging file before it runs
it, so a file server that stops answering cannot stop the program by paging its code in. The
image's checksum is made again over the changed header.
Usage: run_from_swap.py IMAGE
"""
import struct
import sys

NET_RUN_FROM_SWAP = 0x0800


def checksum(image, at):
    """The PE checksum: 16-bit words summed with their carries, the field itself left out, plus
    the length."""
    total = 0
    padded = image + b"\0" * (len(image) % 2)
    for offset in range(0, len(padded), 2):
        if offset in (at, at + 2):
            continue
        total += padded[offset] | padded[offset + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def main(path):
    with open(path, "rb") as f:
        image = bytearray(f.read())
    (pe,) = struct.unpack_from("<I", image, 0x3C)
    if image[:2] != b"MZ" or image[pe : pe + 4] != b"PE\0\0":
        sys.exit(f"run_from_swap.py: {path} is no PE image")
    characteristics_at = pe + 4 + 18
    (characteristics,) = struct.unpack_from("<H", image, characteristics_at)
    struct.pack_into("<H", image, characteristics_at, characteristics | NET_RUN_FROM_SWAP)
    checksum_at = pe + 4 + 20 + 64  # in the optional header, the same place for PE32 and PE32+
    struct.pack_into("<I", image, checksum_at, checksum(bytes(image), checksum_at))
    with open(path, "r+b") as f:
        f.write(image)


if __name__ == "__main__":
    main(sys.argv[1])
