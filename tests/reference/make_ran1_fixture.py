#!/usr/bin/env python3
"""Writes tests/data/ran1_sequences.txt: ran1 and gasdev outputs worked out from
the bare recurrence s -> 16807 s mod (2^31 - 1) with Python integers (no Schrage
decomposition), the 32-entry shuffle table and float32 rounding via struct.

Each case restarts from a negative seed, draws some values, and may then hand
ran1 a positive seed to continue from. Every output line is
    <seed after the call> <value as float32 bits, hex>
"""
import math
import struct
import sys

M = 2147483647


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


class Ran1:
    def __init__(self):
        self.table = [0] * 32
        self.last = 0

    def draw(self, seed):
        if seed <= 0 or self.last == 0:
            s = 1 if seed >= 0 else (-seed) % M or 1
            for j in range(39, -1, -1):
                s = 16807 * s % M
                if j < 32:
                    self.table[j] = s
            self.last = self.table[0]
            seed = s
        elif seed >= M:
            seed = seed % M or 1
        seed = 16807 * seed % M
        slot = self.last // 2**26
        self.last = self.table[slot]
        self.table[slot] = seed
        value = f32(self.last * (1.0 / M))
        if value > 1.0 - 1.2e-7:
            value = f32(0.99999988079071044921875)
        return seed, value


class Gasdev:
    def __init__(self, ran):
        self.ran = ran
        self.saved = None

    def draw(self, seed):
        if self.saved is not None:
            value, self.saved = self.saved, None
            return seed, value
        while True:
            seed, u = self.ran.draw(seed)
            x = f32(2.0 * u - 1.0)
            seed, u = self.ran.draw(seed)
            y = f32(2.0 * u - 1.0)
            r = f32(f32(x * x) + f32(y * y))
            if r < 1.0 and r != 0.0:
                break
        f = f32(math.sqrt(-2.0 * math.log(r) / r))
        self.saved = f32(x * f)
        return seed, f32(y * f)


# name, generator, restart seed, draws, continuing seed (or None), draws after it
CASES = [
    ("ran1_minus1", "ran1", -1, 40, None, 0),
    ("ran1_minus5", "ran1", -5, 40, None, 0),
    ("ran1_large", "ran1", -2147483646, 40, None, 0),
    ("ran1_mixed", "ran1", -123456789, 10, 987654321, 20),
    ("ran1_continue_multiple", "ran1", -42, 5, 2 * M, 10),
    ("ran1_continue_above", "ran1", -42, 5, M + 1000, 10),
    ("gasdev_minus3", "gasdev", -3, 30, None, 0),
]


def main(out):
    for name, kind, seed, n, cont, m in CASES:
        ran = Ran1()
        gen = ran if kind == "ran1" else Gasdev(ran)
        out.write(f"case {name} {kind} {seed} {n} {cont if cont is not None else 0} {m}\n")
        for _ in range(n):
            seed, v = gen.draw(seed)
            out.write(f"{seed} {bits(v):08x}\n")
        if cont is not None:
            seed = cont
            for _ in range(m):
                seed, v = gen.draw(seed)
                out.write(f"{seed} {bits(v):08x}\n")


if __name__ == "__main__":
    main(sys.stdout)
