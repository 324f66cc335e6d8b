#!/usr/bin/python3
"""A listener of another user that records every byte a client sends it.

Usage: foreignserver.py SOCKET_PATH LOG_PATH
"""
import os
import socket
import sys

path, log = sys.argv[1], sys.argv[2]
with open(log, "wb"):
    pass
os.chmod(log, 0o644)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
os.chmod(path, 0o777)
server.listen(8)
while True:
    connection, _ = server.accept()
    connection.settimeout(2)
    try:
        while True:
            data = connection.recv(4096)
            if not data:
                break
            with open(log, "ab") as f:
                f.write(data)
    except OSError:
        pass
    connection.close()
