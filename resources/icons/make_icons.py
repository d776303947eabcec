#!/usr/bin/python3
"""Draws the tray and dialog icons of the program and writes them as .ico
files (32-bit images with alpha, several sizes each) beside this script.

    /usr/bin/python3 resources/icons/make_icons.py

Shapes are drawn in a 0..1 square with 4x4 supersampling, so every size
comes out smooth from one description. Only the standard library is used.
"""
import math
import os
import struct

SS = 4  # supersampling per axis


def rgba(hex_rgb, a=255):
    return ((hex_rgb >> 16) & 255, (hex_rgb >> 8) & 255, hex_rgb & 255, a)


# ---- shapes: functions (x, y) -> bool in unit coordinates ----

def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def capsule(ax, ay, bx, by, r):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
        t = min(max(t, 0.0), 1.0)
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= r * r
    return inside


def arc(cx, cy, r, width, a0, a1):
    """Ring sector between angles a0..a1 (degrees, 0 = right, counter-clockwise, y up)."""
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > width / 2:
            return False
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return a0 <= a <= a1 if a0 <= a1 else (a >= a0 or a <= a1)
    return inside


def rotated(shape, cx, cy, degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    def inside(x, y):
        dx, dy = x - cx, y - cy
        return shape(cx + c * dx + s * dy, cy - s * dx + c * dy)
    return inside


def union(*shapes):
    return lambda x, y: any(sh(x, y) for sh in shapes)


# ---- rendering ----

def render(layers, size):
    """layers: list of (shape, (r, g, b, a)) painted in order. Returns rows of RGBA."""
    img = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SS):
                for sx in range(SS):
                    x = (px + (sx + 0.5) / SS) / size
                    y = (py + (sy + 0.5) / SS) / size
                    col = [0.0, 0.0, 0.0, 0.0]
                    for shape, (r, g, b, a) in layers:
                        if shape(x, y):
                            fa = a / 255.0
                            col = [r * fa + col[0] * (1 - fa), g * fa + col[1] * (1 - fa),
                                   b * fa + col[2] * (1 - fa), fa + col[3] * (1 - fa)]
                    for i in range(4):
                        acc[i] += col[i]
            n = SS * SS
            a = acc[3] / n
            if a <= 0:
                img[py][px] = (0, 0, 0, 0)
            else:
                img[py][px] = tuple(int(round(min(255, acc[i] / n / a))) for i in range(3)) + (int(round(a * 255)),)
    return img


def ico_bytes(images):
    """images: list of (size, rows). Each entry a 32-bit DIB with an AND mask."""
    header = struct.pack('<HHH', 0, 1, len(images))
    entries, blobs = b'', b''
    offset = 6 + 16 * len(images)
    for size, rows in images:
        bih = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = bytearray()
        for row in reversed(rows):  # bottom-up
            for r, g, b, a in row:
                pixels += bytes((b, g, r, a))
        mask_stride = ((size + 31) // 32) * 4
        mask = bytearray()
        for row in reversed(rows):
            bits = bytearray(mask_stride)
            for x, (_, _, _, a) in enumerate(row):
                if a == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        blob = bih + bytes(pixels) + bytes(mask)
        entries += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs += blob
    return header + entries + blobs


# ---- the pictures ----

RED, AMBER, GREEN = 0xE53935, 0xFFB300, 0x43A047
RED_OFF, AMBER_OFF, GREEN_OFF = 0x4A1E1E, 0x4A3A12, 0x1E3A20


def traffic_light(red, amber, green):
    housing = rounded_rect(0.27, 0.02, 0.73, 0.98, 0.12)
    rim = rounded_rect(0.24, 0.0, 0.76, 1.0, 0.14)
    layers = [(rim, rgba(0x101010)), (housing, rgba(0x2B2B2B))]
    for cy, on, lit, dim in ((0.19, red, RED, RED_OFF), (0.5, amber, AMBER, AMBER_OFF),
                             (0.81, green, GREEN, GREEN_OFF)):
        if on:
            layers.append((circle(0.5, cy, 0.185), rgba(lit, 90)))  # glow
        layers.append((circle(0.5, cy, 0.135), rgba(lit if on else dim)))
        if on:
            layers.append((circle(0.46, cy - 0.04, 0.045), rgba(0xFFFFFF, 150)))
    return layers


def handset(cx, cy, angle, colour):
    """A telephone handset: a bar with an ear cup and a mouth cup."""
    bar = capsule(cx - 0.28, cy, cx + 0.28, cy, 0.07)
    left = rounded_rect(cx - 0.40, cy - 0.02, cx - 0.17, cy + 0.14, 0.06)
    right = rounded_rect(cx + 0.17, cy - 0.02, cx + 0.40, cy + 0.14, 0.06)
    return [(rotated(union(bar, left, right), cx, cy, angle), rgba(colour))]


def phone_base(colour, keys=False):
    body = rounded_rect(0.16, 0.46, 0.84, 0.92, 0.1)
    top = rounded_rect(0.30, 0.36, 0.70, 0.56, 0.06)
    layers = [(union(body, top), rgba(colour))]
    if keys:
        for row in range(3):
            for col in range(3):
                layers.append((circle(0.36 + 0.14 * col, 0.60 + 0.10 * row, 0.035), rgba(0xFFFFFF)))
    else:
        layers.append((circle(0.5, 0.70, 0.13), rgba(0xFFFFFF, 220)))
        layers.append((circle(0.5, 0.70, 0.05), rgba(colour)))
    return layers


def waves(cx, cy, colour):
    return [(arc(cx, cy, 0.10, 0.05, 20, 80), rgba(colour)), (arc(cx, cy, 0.19, 0.05, 20, 80), rgba(colour))]


PICTURES = {
    # Communication icon: at rest (green), sending (amber), awaiting the
    # reply (amber and green), failed (red).
    'trffc_a.ico': (traffic_light(False, False, True), (16, 24, 32, 48)),
    'trffc_c.ico': (traffic_light(False, True, False), (16, 24, 32, 48)),
    'trffc_b.ico': (traffic_light(False, True, True), (16, 24, 32, 48)),
    'trffc_d.ico': (traffic_light(True, False, False), (16, 24, 32, 48)),
    # Modem icon: no call (grey handset resting on the set), a call (green,
    # handset lifted, sound waves); the dialling picture (blue set with keys,
    # handset lifted, waves).
    'phone_c.ico': (phone_base(0x616161) + handset(0.5, 0.30, 0, 0x424242), (16, 24, 32, 48)),
    'phone_b.ico': (phone_base(0x2E7D32) + handset(0.44, 0.26, 22, 0x1B5E20) + waves(0.66, 0.30, 0x2E7D32),
                    (16, 24, 32, 48)),
    'phone_a.ico': (phone_base(0x1565C0, keys=True) + handset(0.44, 0.26, 22, 0x0D47A1)
                    + waves(0.66, 0.30, 0x1565C0), (16, 32, 48, 64)),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, (layers, sizes) in PICTURES.items():
        data = ico_bytes([(s, render(layers, s)) for s in sizes])
        with open(os.path.join(here, name), 'wb') as f:
            f.write(data)
        print(name, len(data), 'bytes')


if __name__ == '__main__':
    main()
