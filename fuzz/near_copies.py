#!/usr/bin/env python3
"""Removes from a kept corpus the inputs that are real JT files or near
copies of them (the repository keeps only inputs the fuzzer derived).

usage: near_copies.py [--check] REAL_DIR OWN_SEED_DIR KEPT_DIR
  --check  remove nothing; exit status 1 when a near copy is found

An input is a near copy when its SHA-256 equals a real file's, or when at
least 30 % of its bytes lie in 32-byte windows that occur in a real file but
in none of our own (generated) seeds: windows common to every JT file of a
version (header text, element type GUIDs) are in the seeds too and do not
count, nor do windows of fewer than 8 distinct byte values (runs of zeros,
padding), which any input may hold. Prints one line per removed input and a summary.
"""
import hashlib
import os
import sys

WINDOW = 32
SHARE = 0.30


def files(root):
    for d, _, names in os.walk(root):
        for n in names:
            yield os.path.join(d, n)


def distinctive(window):
    return len(set(window)) >= 8


def windows(data):
    return {w for w in (data[i:i + WINDOW] for i in range(0, max(0, len(data) - WINDOW + 1))) if distinctive(w)}


def main():
    args = sys.argv[1:]
    check = bool(args) and args[0] == '--check'
    if check:
        args = args[1:]
    real_dir, seed_dir, kept_dir = args[:3]
    real_hashes, real_windows = set(), set()
    if os.path.isdir(real_dir):
        for p in files(real_dir):
            data = open(p, 'rb').read()
            real_hashes.add(hashlib.sha256(data).hexdigest())
            real_windows |= windows(data)
    if os.path.isdir(seed_dir):
        for p in files(seed_dir):
            real_windows -= windows(open(p, 'rb').read())
    removed = kept = 0
    for p in sorted(files(kept_dir)):
        data = open(p, 'rb').read()
        copy = hashlib.sha256(data).hexdigest() in real_hashes
        if not copy and len(data) >= WINDOW and real_windows:
            covered = bytearray(len(data))
            for i in range(len(data) - WINDOW + 1):
                if data[i:i + WINDOW] in real_windows:
                    covered[i:i + WINDOW] = b'\x01' * WINDOW
            copy = sum(covered) >= SHARE * len(data)
        if copy:
            if check:
                print('near copy of a real file: %s (%d bytes)' % (p, len(data)))
            else:
                print('near copy of a real file, not kept: %s (%d bytes)' % (os.path.basename(p), len(data)))
                os.remove(p)
            removed += 1
        else:
            kept += 1
    print('near-copy check: %d kept, %d %s' % (kept, removed, 'near copies' if check else 'removed'))
    return 1 if check and removed else 0


if __name__ == '__main__':
    sys.exit(main())
