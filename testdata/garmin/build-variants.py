#!/usr/bin/env python3
"""Lays out the device images build/a.img, b.img and c.img as mkgmap never
does but real images are, for the image builder, which must join them as
mkgmap joins the originals: a.img XORed with 0x5A, b.img with its
directory at 8 x 512, c.img with blocks of 16 KiB, its NOD subfile over two
directory entries and every subfile's blocks last first. Usage:
build-variants.py (writes build/a-xor.img, b-dir8.img, c-16k-split.img)."""
from pathlib import Path

from rewrite import build, parse, xor

here = Path(__file__).resolve().parent / 'build'
(here / 'a-xor.img').write_bytes(xor((here / 'a.img').read_bytes(), 0x5A))
header, files = parse((here / 'b.img').read_bytes())
(here / 'b-dir8.img').write_bytes(build(header, files, dir_sector=8))
header, files = parse((here / 'c.img').read_bytes())
nod = next((n, k) for n, k, _ in files if k == b'NOD')
(here / 'c-16k-split.img').write_bytes(build(header, files, block_exp=14, split=nod + (1,), reverse=True))
