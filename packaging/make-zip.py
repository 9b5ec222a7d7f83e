"""make-zip.py ZIP FOLDER EPOCH: zips FOLDER's files, under FOLDER's own
name, so that the same files always give the same bytes: members in sorted
order, each stamped with EPOCH (UTC) and its mode, and no owner, access
time or other extra field."""
import os
import sys
import time
import zipfile

archive, folder, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
# A zip holds local times from 1980 on, to the even second.
stamp = time.gmtime(max(epoch, 315532800))[:6]
top = os.path.basename(os.path.normpath(folder))
members = []
for parent, _, files in os.walk(folder):
    for name in files:
        path = os.path.join(parent, name)
        members.append((top + "/" + os.path.relpath(path, folder).replace(os.sep, "/"), path))
with zipfile.ZipFile(archive, "w") as out:
    for name, path in sorted(members):
        info = zipfile.ZipInfo(name, stamp)
        info.create_system = 3  # Unix, so that the mode below counts
        info.external_attr = (os.stat(path).st_mode & 0o777 | 0o100000) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(path, "rb") as f:
            out.writestr(info, f.read(), compresslevel=9)
