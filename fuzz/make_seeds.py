#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into tests/fuzz_corpus/.

Each seed is a small script in the layout its harness reads (see the parse
steps in reply_path.cpp and bench_request.cpp): good frames whole and in
pieces, malformed frames, time-outs, trailing bytes, stale bytes, and bench
sessions that unlock, write, read and save the board.
"""
import os
import struct
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fuzz_corpus")


def u16(v):
    return struct.pack("<H", v)


# --- reply_path ---------------------------------------------------------------
VER, OWIRA_144 = 0, 10
FRAME, MALFORMED, DAMAGED, RAW = 1, 2, 3, 0


def head(commdelay=50, keys=0, command=VER, setup=0, stale=b""):
    b = bytes([setup, commdelay + 1]) + u16(keys) + bytes([command])
    if setup & 4:
        b += bytes([len(stale)]) + stale
    return b


def reply(kind, body, cuts=(), last_delay=2, trailing=None, first=None, damage=None, repeat=1):
    m = kind | (len(cuts) << 2) | ((1 << 5) if trailing is not None else 0)
    b = bytes([m, len(body)]) + body + bytes([repeat - 1])
    if kind == MALFORMED:
        b += bytes([first])
    if kind == DAMAGED:
        b += bytes(damage)
    if trailing is not None:
        b += trailing
    for length, delay in cuts:
        b += bytes([length, delay])
    return b + bytes([last_delay])


REPLY_PATH = {
    "ver-whole": head() + reply(FRAME, b"KW21V1.04"),
    "read-in-three-pieces": head(keys=0b11, command=OWIRA_144)
    + reply(FRAME, b"48 57 0 0", cuts=[(4, 2), (3, 5)], last_delay=6),
    "two-malformed-then-good": head(keys=0b100111)
    + reply(MALFORMED, b"OK", first=ord("["))
    + reply(MALFORMED, b"OK", first=ord("["))
    + reply(FRAME, b"OK"),
    "six-malformed": head() + b"".join(reply(MALFORMED, b"OK", first=ord("(")) for _ in range(6)),
    "late-answer": head(commdelay=10) + reply(FRAME, b"OK", last_delay=40),
    "trailing-bytes": head() + reply(FRAME, b"OK", trailing=b"\r\n"),
    "empty-payload": head() + reply(FRAME, b""),
    "stale-bytes-first": head(setup=4, stale=b"\x70\x71\x72\x73\x74") + reply(FRAME, b"SAVE OK"),
    "bad-checksum": head() + reply(DAMAGED, b"KW21V1.04", damage=(10, 1)),
    "overlong-read": head() + reply(RAW, bytes(range(1, 201)), repeat=2),
    "closed-port-slow-drain": head(setup=2 | (2 << 3)) + reply(FRAME, b"OK"),
}


# --- bench_request ------------------------------------------------------------
def txn(key, template, *fields):
    return bytes([2, key, template]) + b"".join(fields)


def board_cmd(key, code):  # 0 unlock, 1 lock, 2 DAC mode, 3 recompute, 4 save
    return txn(key, 9, bytes([0, code]))


def board_write(key, address, values):
    return txn(key, 8, bytes([1]) + u16(address) + bytes([len(values) - 1, len(values)]) +
               b"".join(u16(v) for v in values))


def board_read(key, address, n):
    return txn(key, 7, u16(address) + bytes([n]))


BENCH = {
    "ver": bytes([0]) + txn(0, 0),
    "unlock-write-read-save": bytes([0])
    + txn(1, 1)                           # POWER_OFF!
    + bytes([8, 40])                      # 160 ms: the board boots
    + board_cmd(2, 0)
    + board_write(3, 0x90, [0, 0, 0x30, 0x39])
    + board_read(0, 0x90, 3)
    + board_cmd(1, 4),
    "meter-points": bytes([1])
    + txn(0, 5, bytes([0]))
    + txn(1, 6, bytes([2, 5]) + b"2.500")
    + txn(2, 3)
    + txn(3, 4, bytes([0])),
    "chunked-replies": bytes([2]) + bytes([3, 3, 3, 0]) + board_read(2, 0x21, 3) + txn(3, 0),
    "faults-then-clear": bytes([0]) + bytes([3, 2, 1, 0]) + txn(0, 0, bytes([80])) + bytes([4]) + txn(0, 0),
    "framed-request": bytes([0]) + bytes([1, 4, 10]) + b"OWIRA=0N=3",
    "raw-bytes": bytes([0]) + bytes([0, 1, 6]) + bytes([127, ord("V") + 1 + 2, ord("E") + 2 + 2, 0, 0, 0]),
    "parser-round-trip": bytes([0]) + bytes([7, 0, 5, 3]) + b"VER" + bytes([0b101]),
    "dashed-command": bytes([0]) + txn(0, 11, bytes([10]) + b"OWIR-90-03"),
    "poke-and-read": bytes([0]) + bytes([6, 2 | 4, 113, 0x7F, 0xC0, 0, 0]) + txn(0, 4, bytes([0])),
}


def write(target, seeds):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(data)
    print(f"{target}: {len(seeds)} seeds in {os.path.relpath(folder)}")


if __name__ == "__main__":
    write("reply_path", REPLY_PATH)
    write("bench_request", BENCH)
    sys.exit(0)
