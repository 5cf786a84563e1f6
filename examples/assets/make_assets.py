#!/usr/bin/env python3
"""Writes the small pictures and the sound the example programs load.

Standard library only: PNG files are put together with zlib and struct, the WAVE file with the
wave module. The output is the same on every run. Usage: make_assets.py [OUTPUT_FOLDER]
(default: the folder of this script).
"""
import math
import os
import struct
import sys
import wave
import zlib


def write_png(path, width, height, pixel):
    """Writes an 8-bit RGBA PNG; pixel(x, y) returns (r, g, b, a)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter type "none" for every row
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        out.write(chunk(b"IEND", b""))


def quadrants(x, y):
    """64 x 64: red, green, blue and yellow quarters inside a two-pixel white frame."""
    if x < 2 or y < 2 or x >= 62 or y >= 62:
        return (255, 255, 255, 255)
    colours = [[(220, 40, 40), (40, 200, 60)], [(40, 80, 230), (240, 220, 40)]]
    return colours[y // 32][x // 32] + (255,)


def stripes(x, y):
    """96 x 32: eight vertical stripes from dark to light cyan."""
    level = 40 + (x // 12) * 30
    return (0, level, level, 255)


def ring(x, y):
    """48 x 48: an orange ring; the rest is transparent."""
    distance = math.hypot(x - 23.5, y - 23.5)
    if 14 <= distance <= 22:
        return (250, 150, 30, 255)
    return (0, 0, 0, 0)


def write_chime(path):
    """0.4 s of 16-bit mono sound at 22050 Hz: two falling tones that fade out."""
    rate = 22050
    frames = bytearray()
    count = int(rate * 0.4)
    for i in range(count):
        t = i / rate
        frequency = 880.0 if t < 0.15 else 660.0
        fade = 1.0 - i / count
        frames.extend(struct.pack("<h", int(12000 * fade * math.sin(2 * math.pi * frequency * t))))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(folder, "picture.png"), 64, 64, quadrants)
    write_png(os.path.join(folder, "stripes.png"), 96, 32, stripes)
    write_png(os.path.join(folder, "ring.png"), 48, 48, ring)
    write_chime(os.path.join(folder, "chime.wav"))


if __name__ == "__main__":
    main()
