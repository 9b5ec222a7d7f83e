"""The same job as velkin in one Python process, for comparison."""
import os
import stat
import sys

out = bytearray(b"velkin v. 1.0 compiled 19.02.2013 12:50:58\r\n"
                b"(c) 2026 The velkin authors\r\n"
                b"  Show Family ID of Garmin Map reading from TDB file.\r\n")
for name in sys.argv[1:]:
    raw = os.fsencode(name)
    try:
        exists = not stat.S_ISDIR(os.stat(raw).st_mode)
    except OSError:
        exists = False
    if not exists:
        out += b"File " + raw + b" does not exist\r\n"
        continue
    out += b"File " + raw + b"\r\n"
    if raw[-4:].lower() != b".tdb":
        out += b"  is not a TDB file.\r\n"
        continue
    fd = os.open(raw, os.O_RDONLY)
    try:
        fid = os.pread(fd, 2, 5).ljust(2, b"\0")
    finally:
        os.close(fd)
    out += b"  FID: %02X %02X\r\n" % (fid[0], fid[1])
sys.stdout.buffer.write(out)
