#!/usr/bin/env python3
"""Takes back the places in JACK's registry of servers that dead servers left behind.

JACK (jackd2 on Debian 12) keeps its running servers in a registry of eight places in shared
memory. A server that is killed before it can take itself out of it keeps its place until a server
of the same name starts, so a few such deaths leave no room for the tests' servers. For each entry
whose process is gone, this starts a server under that name, which takes the entry over, and stops
it cleanly. Entries of the tests' own servers are left alone: the next test server in the same
slot takes them over, and starting one here could race it.
"""
import os
import re
import signal
import struct
import subprocess
import sys
import time

REGISTRY = "/dev/shm/jack-shm-registry"
# The registry's header, then eight entries of a process id and a 256-byte name.
FIRST_ENTRY, ENTRY_SIZE, SERVERS, NAME_SIZE = 24, 264, 8, 256


def is_alive(pid):
    # A process that has ended but was not yet waited for (a zombie) is dead too.
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def dead_server_names(data):
    for index in range(SERVERS):
        offset = FIRST_ENTRY + ENTRY_SIZE * index
        pid = struct.unpack("<i", data[offset:offset + 4])[0]
        raw = data[offset + 4:offset + 4 + NAME_SIZE].split(b"\0")[0].decode("utf-8", "replace")
        match = re.fullmatch(r"jack-\d+:(.+):", raw)

        if pid > 0 and match and not is_alive(pid):
            yield match.group(1)


def main():
    if not os.path.exists(REGISTRY):
        return 0

    with open(REGISTRY, "rb") as registry:
        data = registry.read()

    if len(data) < FIRST_ENTRY + ENTRY_SIZE * SERVERS:
        return 0

    environment = dict(os.environ, JACK_NO_AUDIO_RESERVATION="1")

    for name in dead_server_names(data):
        if name.startswith("tarsoma-test-slot-"):
            continue

        server = subprocess.Popen(["jackd", "--no-realtime", "--name", name, "-d", "dummy"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=environment)
        time.sleep(2)
        server.send_signal(signal.SIGTERM)

        try:
            server.wait(timeout=20)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()

        print("Took back the place in JACK's registry that the dead server \"%s\" left" % name, file=sys.stderr)

    return 0


if __name__ == "__main__":
    sys.exit(main())
