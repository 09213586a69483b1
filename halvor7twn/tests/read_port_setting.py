#!/usr/bin/env python3
"""Prints the device connection of a scan settings file, read with struct alone, or "absent"."""
import os
import stat
import struct
import sys

TAG = b"33.1"
RECORD = 1156
PORT_OFFSET = 4 + 32  # the tag, then the port setting's offset in the record


def text(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


def main(path):
    if not os.path.exists(path):
        print("absent")
        return 0
    mode = stat.S_IMODE(os.stat(path).st_mode)
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != 4 + RECORD or data[:4] != TAG:
        print("malformed %d %r" % (len(data), data[:4]))
        return 1
    device_mode, broadcast, location, machine, community = struct.unpack_from("<B256s256s256s256s", data, PORT_OFFSET)
    print("%o|%d|%s|%s|%s|%s" % (mode, device_mode, text(broadcast), text(location), text(machine), text(community)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
