#!/usr/bin/env python3
"""Draws src/assets/tavlo-looking.gif: the logo's dark disc in its green ring,
its two cyan eyes looking left and right and blinking. 150 by 149 pixels.
Run from apps/desktop/web; the GIF is committed, so the build does not need this."""
import struct

W, H = 150, 149
# 0 transparent, 1 ring, 2 disc, 3 eye, 4 highlight
PALETTE = [(255, 255, 255), (22, 163, 74), (23, 23, 23), (34, 211, 238), (240, 249, 255)]


def frame(dx, open_eye):
    cx, cy = 75, 74.5
    px = bytearray(W * H)
    for y in range(H):
        for x in range(W):
            d2 = (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2
            c = 0
            if d2 <= 70 ** 2:
                c = 1
            if d2 <= 60 ** 2:
                c = 2
            for ex in (-22, 22):
                ecx, ecy = cx + ex + dx, cy - 6
                ry = 13 if open_eye else 2
                if ((x + 0.5 - ecx) / 11) ** 2 + ((y + 0.5 - ecy) / ry) ** 2 <= 1:
                    c = 3
                    if open_eye and (x + 0.5 - (ecx + 4)) ** 2 + (y + 0.5 - (ecy - 5)) ** 2 <= 9:
                        c = 4
            px[y * W + x] = c
    return bytes(px)


def lzw(data, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, bits, nbits = bytearray(), 0, 0

    def emit(code, size):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    table = {bytes([i]): i for i in range(clear)}
    size, nxt = min_size + 1, end + 1
    emit(clear, size)
    w = b""
    for b in data:
        wc = w + bytes([b])
        if wc in table:
            w = wc
            continue
        emit(table[w], size)
        if nxt < 4096:
            table[wc] = nxt
            nxt += 1
            if nxt > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table = {bytes([i]): i for i in range(clear)}
            size, nxt = min_size + 1, end + 1
        w = bytes([b])
    emit(table[w], size)
    emit(end, size)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def main():
    pal = PALETTE + [(0, 0, 0)] * (8 - len(PALETTE))
    gif = bytearray(b"GIF89a" + struct.pack("<HHBBB", W, H, 0xF2, 0, 0))
    for r, g, b in pal:
        gif += bytes([r, g, b])
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    steps = [(0, True, 60), (-6, True, 40), (-9, True, 80), (-6, True, 20), (0, True, 40),
             (6, True, 20), (9, True, 80), (6, True, 20), (0, True, 60), (0, False, 12)]
    for dx, open_eye, delay in steps:
        gif += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x09, delay, 0, 0)
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, W, H, 0)
        data = lzw(frame(dx, open_eye), 3)
        gif += bytes([3])
        for i in range(0, len(data), 255):
            chunk = data[i:i + 255]
            gif += bytes([len(chunk)]) + chunk
        gif += b"\x00"
    gif += b"\x3B"
    with open("src/assets/tavlo-looking.gif", "wb") as f:
        f.write(gif)


if __name__ == "__main__":
    main()
