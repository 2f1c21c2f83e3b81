# What a user might write instead of the tool, for bench/whole-run: each capsule read whole, its name found, the
# file renamed.
import glob
import os

GUID = bytes.fromhex("194fc14c26c6b64a9deaca6c01fd10cd")

for path in glob.glob("*.CAP"):
    with open(path, "rb") as capsule:
        data = capsule.read()
    marker = data.find(b"$BOOTEFI$", max(data.find(GUID), 0))
    if marker >= 0:
        os.rename(path, data[marker + 145:marker + 157].split(b"\0")[0].decode("ascii"))
