#!/usr/bin/env python3
"""Lays out the builds changed/1234-1.img and changed/4321-1.img as mkgmap
never does but real images are: the directory at 8 x 512, blocks of 16 KiB,
and the MDR subfile over two directory entries with every subfile's blocks
last first. Both builds are rewritten alike, so a layout's copy of 1234-1
given FID 4321 must equal its copy of 4321-1. Usage: changed-variants.py
(writes changed/NAME-dir8.img, -16k.img and -split.img beside them)."""
from pathlib import Path

from rewrite import build, parse

here = Path(__file__).resolve().parent / 'changed'
for name in ('1234-1', '4321-1'):
    header, files = parse((here / f'{name}.img').read_bytes())
    index = next((n, k) for n, k, _ in files if k == b'MDR')
    (here / f'{name}-dir8.img').write_bytes(build(header, files, dir_sector=8))
    (here / f'{name}-16k.img').write_bytes(build(header, files, block_exp=14))
    (here / f'{name}-split.img').write_bytes(build(header, files, split=index + (1,), reverse=True))
