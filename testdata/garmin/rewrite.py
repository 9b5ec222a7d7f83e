#!/usr/bin/env python3
"""Rewrites mkgmap's images into layouts it never writes but real images
have, and into damaged images. Usage: rewrite.py IMG_FOLDER (reads
gmapsupp.img, two-families.img and with-typ.img there, writes the rest)."""
import random
import struct
import sys
from pathlib import Path

ENTRY = 512


def parse(data):
    """(header, [(name, type, bytes)]) of an mkgmap image."""
    key = data[0]
    data = bytes(b ^ key for b in data)
    block = 1 << (data[0x61] + data[0x62])
    first = data[0x40] * ENTRY
    end = struct.unpack_from('<I', data, first + 0x0C)[0]
    files = {}
    order = []
    for at in range(first + ENTRY, end, ENTRY):
        entry = data[at:at + ENTRY]
        if entry[0] != 1:
            continue
        name, kind = entry[1:9], entry[9:12]
        size = struct.unpack_from('<I', entry, 0x0C)[0]
        blocks = [n for n in struct.unpack_from('<240H', entry, 0x20) if n != 0xFFFF]
        if (name, kind) not in files:
            files[(name, kind)] = [size, b'']
            order.append((name, kind))
        for n in blocks:
            files[(name, kind)][1] += data[n * block:(n + 1) * block]
    return data[:ENTRY], [(n, k, files[(n, k)][1][:files[(n, k)][0]]) for n, k in order]


def entry(name, kind, size, part, blocks, flag=1):
    e = bytearray(ENTRY)
    e[0] = flag
    e[1:9], e[9:12] = name, kind
    struct.pack_into('<I', e, 0x0C, size)
    e[0x11] = part
    slots = blocks + [0xFFFF] * (240 - len(blocks))
    struct.pack_into('<240H', e, 0x20, *slots)
    return bytes(e)


def build(header, files, dir_sector=2, block_exp=9, split=None, reverse=False, dir_size=None,
          spare_entries=0, pad_last=True):
    """An image of `files`. split = (name, kind, blocks in part 0): that subfile
    takes two directory entries; reverse puts each subfile's blocks into the
    file last first; dir_size overrides the header entry's size."""
    block = 1 << block_exp
    entries = []
    for name, kind, body in files:
        count = max(1, -(-len(body) // block))
        parts = [count]
        if split and (name, kind) == split[:2]:
            parts = [split[2], count - split[2]]
        for index, n in enumerate(parts):
            entries.append((name, kind, len(body) if index == 0 else 0, index, n))
    first = dir_sector * ENTRY
    end = first + ENTRY * (1 + len(entries) + spare_entries)
    next_block = -(-end // block)
    out_blocks = {}
    directory = [None]
    for name, kind, body in files:
        count = max(1, -(-len(body) // block))
        numbers = list(range(next_block, next_block + count))
        if reverse:
            numbers.reverse()
        next_block += count
        for i, n in enumerate(numbers):
            out_blocks[n] = body[i * block:(i + 1) * block]
        taken = 0
        for e in [e for e in entries if e[:2] == (name, kind)]:
            directory.append(entry(name, kind, e[2], e[3], numbers[taken:taken + e[4]]))
            taken += e[4]
    directory[0] = entry(b' ' * 8, b' ' * 3, end if dir_size is None else dir_size, 0,
                         list(range(0, -(-end // block))))
    directory[0] = directory[0][:0x10] + b'\x03' + directory[0][0x11:]
    image = bytearray(header)
    image[0] = 0
    image[0x40] = dir_sector
    image[0x61], image[0x62] = 9, block_exp - 9
    image += bytes(first - len(image))
    for e in directory:
        image += e
    image += bytes(spare_entries * ENTRY)
    image += bytes(next_block * block - len(image)) if out_blocks else b''
    image = image[:(-(-end // block)) * block] if len(image) > end else image
    image += bytes((-(-end // block)) * block - len(image))
    last = max(out_blocks)
    for n in range(-(-end // block), last + 1):
        body = out_blocks[n]
        image += body + (bytes(block - len(body)) if pad_last or n != last else b'')
    return bytes(image)


def mps_records(records):
    return b''.join(bytes([ord(t)]) + struct.pack('<H', len(p)) + p for t, p in records)


def xor(data, key):
    return bytes(b ^ key for b in data)


def main():
    folder = Path(sys.argv[1])
    plain = (folder / 'gmapsupp.img').read_bytes()
    header, files = parse(plain)

    # Old images: every byte XORed with a key.
    (folder / 'xor.img').write_bytes(xor(plain, 0x5A))

    # Garmin's own software: the directory at 8 x 512.
    (folder / 'dir-at-8.img').write_bytes(build(header, files, dir_sector=8))

    # 16 KiB blocks; only the MPS and TYP, the last block cut to its data.
    _, typed = parse((folder / 'with-typ.img').read_bytes())
    kept = [f for f in typed if f[1] in (b'MPS', b'TYP')]
    (folder / 'blocks-16k.img').write_bytes(build(header, kept, block_exp=14, pad_last=False))

    # The header entry's size gives no end (0): the directory ends at the
    # first unused entry.
    (folder / 'dir-size-zero.img').write_bytes(build(header, files, dir_size=0, spare_entries=1))

    # Two families, one named in cp1252 ("Wege Süd €"), with a record of an
    # unknown type that pushes the MPS over three blocks; the MPS takes two
    # directory entries and every subfile's blocks lie last first.
    _, two = parse((folder / 'two-families.img').read_bytes())
    mps = [
        ('L', struct.pack('<HHI', 1, 1234, 63240001) + b'Topo Alps\0Tile\0Area\0' + bytes(8)),
        ('Z', bytes(range(256)) * 4),
        ('L', struct.pack('<HHI', 3, 53000, 63250001) + b'Wege\0Tile\0Area\0' + bytes(8)),
        ('F', struct.pack('<HH', 3, 53000) + b'Wege S\xfcd \x80\0'),
        ('F', struct.pack('<HH', 1, 1234) + b'Topo Alps\0'),
        ('V', b'Map set\0\0'),
    ]
    two = [(n, k, mps_records(mps) if k == b'MPS' else b) for n, k, b in two if k in (b'MPS', b'SRT')]
    (folder / 'mps-split.img').write_bytes(
        build(header, two, split=(b'MAKEGMAP', b'MPS', 2), reverse=True))

    # Damage.
    (folder / 'cut-short.img').write_bytes(plain[:6000])
    noise = random.Random(1)
    (folder / 'noise.img').write_bytes(bytes(noise.randrange(256) for _ in range(2048)))
    past = bytearray(plain)
    struct.pack_into('<H', past, 0x600 + 0x20, 0x7FFF)  # MPS's one block
    (folder / 'blocks-past-end.img').write_bytes(bytes(past))
    # Every 512 bytes after the header entry an entry in use, to the end.
    endless = bytearray(build(header, files, dir_size=0x1234))
    used = entry(b'MAKEGMAP', b'MPS', 0, 0, [])
    for at in range(0x600, len(endless), ENTRY):
        endless[at:at + ENTRY] = used
    (folder / 'endless-dir.img').write_bytes(bytes(endless[:0x2000]))
    long_record = bytearray(plain)
    mps_at = 8 * 512
    at = mps_at
    while long_record[at] != ord('F'):
        at += 3 + struct.unpack_from('<H', long_record, at + 1)[0]
    struct.pack_into('<H', long_record, at + 1, 0x200)
    (folder / 'long-mps-record.img').write_bytes(bytes(long_record))


if __name__ == '__main__':
    main()
