#!/usr/bin/python3
"""An independent client of the elevated server's wire format.

Speaks the packet protocol with socket and struct only, so that a fault shared
by the C++ client and server cannot hide. Runs as root against a Debug server
in a private 0700 directory with a random key; the peer check is driven from a
child process that switches to user 65534.

Usage: wireclient.py SERVER_EXECUTABLE [production|limits]
"""

import atexit
import io
import os
import resource
import select
import signal
import secrets
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest

SERVER = None
NOBODY = 65534


# The data stream form (big-endian, as Qt writes it).

def qstring(text):
    if text is None:
        return b"\xff\xff\xff\xff"
    data = text.encode("utf-16-be")
    return struct.pack(">I", len(data)) + data


def qbytearray(data):
    return struct.pack(">I", len(data)) + data


def qbool(value):
    return b"\x01" if value else b"\x00"


def qint32(value):
    return struct.pack(">i", value)


def qint64(value):
    return struct.pack(">q", value)


def qstringlist(items):
    return struct.pack(">I", len(items)) + b"".join(qstring(i) for i in items)


# QVariant: type id, null flag, value.
def qvariant_string(text):
    return struct.pack(">I", 10) + b"\x00" + qstring(text)


def qvariant_int(value):
    return struct.pack(">I", 2) + b"\x00" + qint32(value)


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        chunk = self.data[self.pos:self.pos + n]
        assert len(chunk) == n, "short data"
        self.pos += n
        return chunk

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def i32(self):
        return struct.unpack(">i", self.take(4))[0]

    def i64(self):
        return struct.unpack(">q", self.take(8))[0]

    def u64(self):
        return struct.unpack(">Q", self.take(8))[0]

    def bool(self):
        return self.take(1) != b"\x00"

    def string(self):
        n = self.u32()
        if n == 0xFFFFFFFF:
            return None
        return self.take(n).decode("utf-16-be")

    def bytes(self):
        n = self.u32()
        return b"" if n == 0xFFFFFFFF else self.take(n)

    def stringlist(self):
        return [self.string() for _ in range(self.u32())]

    def variant(self):
        type_id = self.u32()
        self.take(1)  # null flag
        return {1: self.bool, 2: self.i32, 3: self.u32, 4: self.i64, 5: self.u64,
                10: self.string, 11: self.stringlist, 12: self.bytes}[type_id]()

    def variantlist(self):
        return [self.variant() for _ in range(self.u32())]


def private_dir(prefix, mode=0o700):
    """A fresh directory of the given mode, removed when the run ends."""
    path = tempfile.mkdtemp(prefix=prefix)
    os.chmod(path, mode)
    atexit.register(shutil.rmtree, path, True)
    return path


def packet(command, data=b""):
    return struct.pack("<i", len(command) + 1 + len(data)) + command + b"\x00" + data


class Connection:
    def __init__(self, path, timeout=10):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(path)
        self.buffer = b""

    def close(self):
        self.sock.close()

    def send(self, command, data=b""):
        self.sock.sendall(packet(command, data))

    def recv_raw(self):
        """The next whole packet as raw bytes; None when the server closed."""
        while True:
            if len(self.buffer) >= 4:
                length = struct.unpack("<i", self.buffer[:4])[0]
                if len(self.buffer) >= 4 + length:
                    raw = self.buffer[:4 + length]
                    self.buffer = self.buffer[4 + length:]
                    return raw
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk

    def reply(self):
        raw = self.recv_raw()
        assert raw is not None, "connection closed instead of a reply"
        body = raw[4:]
        command, _, data = body.partition(b"\x00")
        assert command == b"Reply", command
        return Reader(data)

    def call(self, command, data=b""):
        self.send(command, data)
        return self.reply()

    def closed_by_server(self):
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True

    def authorize(self, key):
        return self.call(b"Authorize", qstring(key)).bool()

    def create(self, type_name, *variants):
        reader = self.call(b"Create", qstring(type_name) + b"".join(variants))
        assert reader.string() == "DefaultReply"


DEFAULT_REPLY = (struct.pack("<i", 34) + b"Reply\x00" + b"\x00\x00\x00\x18"
                 + "DefaultReply".encode("utf-16-be"))


def wait_for_socket(path, process=None, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if process is not None and process.poll() is not None:
            raise AssertionError("server ended with %s" % process.returncode)
        try:
            Connection(path, 1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise AssertionError("no server on " + path)


def peer_pid(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    pid, _, _ = struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))
    s.close()
    return pid


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split()[2] != "Z"
    except FileNotFoundError:
        return False


def as_user(uid, action):
    """Runs action() in a child process as uid; its return value (bytes) comes back."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        result = b"error"
        try:
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
            result = action()
        except Exception as error:  # reported to the parent as text
            result = ("exception: %r" % error).encode()
        os.write(write_end, result)
        os._exit(0)
    os.close(write_end)
    data = b""
    while True:
        chunk = os.read(read_end, 4096)
        if not chunk:
            break
        data += chunk
    os.close(read_end)
    os.waitpid(pid, 0)
    return data


def client_process(path, key, uid=None, program=None, hold=True, keep_connection=True):
    """A child process that authorises on the server, as the installer does.
    Given a program, it starts that on the server and waits for it there;
    else it lives on (hold), with its connection open or closed, or ends at
    once. Returns the child's pid and the line it reported."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            if uid is not None:
                os.setgroups([])
                os.setgid(uid)
                os.setuid(uid)
            connection = Connection(path, 3600)
            if not connection.authorize(key):
                os.write(write_end, b"refused")
            elif program:
                connection.create("QProcess")
                connection.call(b"QProcess::start3", qstring(program[0])
                                + qstringlist(program[1:]) + qint32(3))
                started = connection.call(b"QProcess::waitForStarted", qint32(10000)).bool()
                os.write(write_end, b"started" if started else b"not started")
                connection.send(b"QProcess::waitForFinished", qint32(-1))
                connection.recv_raw()
            else:
                if not keep_connection:
                    connection.close()
                os.write(write_end, b"authorized")
                if hold:
                    time.sleep(3600)
        except Exception as error:
            os.write(write_end, ("exception: %r" % error).encode())
        finally:
            os._exit(0)
    os.close(write_end)
    line = os.read(read_end, 200)
    os.close(read_end)
    return pid, line


def end_child(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass


def marked_processes(marker):
    """Pids of the processes whose command line holds the argument marker."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                arguments = f.read().split(b"\0")
        except OSError:
            continue
        if marker.encode() in arguments and pid_alive(int(entry)):
            found.append(int(entry))
    return found


def wait_until(condition, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def program_with_a_child(test):
    """A shell that leaves a child in its process group, both marked with
    the returned marker; whatever of them is left is killed after the test."""
    marker = "3%05d" % secrets.randbelow(100000)
    test.addCleanup(lambda: [os.kill(pid, signal.SIGKILL) for pid in marked_processes(marker)])
    return marker, ["/bin/sh", "-c", "sleep %s & sleep %s; wait" % (marker, marker), "sh"]


def read_lines(stream, count, timeout=10):
    """Up to count lines of a pipe, as many as came within the time."""
    data = b""
    deadline = time.time() + timeout
    while data.count(b"\n") < count and time.time() < deadline:
        readable, _, _ = select.select([stream], [], [], max(0, deadline - time.time()))
        if not readable:
            break
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            break
        data += chunk
    return [line.decode() for line in data.split(b"\n")[:count] if line]


def start_debug_server(directory, key):
    """The server writes its log to a file beside its socket: a pipe that
    nobody reads fills up and stops the server at its next log line, which
    no real start of it does."""
    path = os.path.join(directory, "sock")
    with open(os.path.join(directory, "server.log"), "wb") as log:
        process = subprocess.Popen([SERVER, "--start-server", "DEBUG,%s,%s" % (path, key)],
                                   stdout=log, stderr=subprocess.STDOUT)
    wait_for_socket(path, process)
    return path, process


def debug_server_for(test, prefix, mode=0o700, umask=None):
    """A Debug server of the test's own in a fresh directory, ended with the
    test: (directory, key, socket path, process)."""
    directory = private_dir(prefix, mode)
    key = secrets.token_hex(8)
    old = os.umask(umask) if umask is not None else None
    try:
        path, process = start_debug_server(directory, key)
    finally:
        if old is not None:
            os.umask(old)
    test.addCleanup(stop, process)
    return directory, key, path, process


def stop(process):
    if process.poll() is None:
        process.kill()
    process.communicate(timeout=10)


class DebugServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = private_dir("okt-wire-")
        cls.key = "{%s}" % secrets.token_hex(16)
        cls.path, cls.process = start_debug_server(cls.dir, cls.key)

    @classmethod
    def tearDownClass(cls):
        stop(cls.process)

    def connect(self):
        connection = Connection(self.path)
        self.addCleanup(connection.close)
        return connection

    def authorized(self):
        connection = self.connect()
        self.assertTrue(connection.authorize(self.key))
        return connection

    # Byte examples of the frame.

    def test_frame_vectors(self):
        self.assertEqual(packet(b"Shutdown"), b"\x09\x00\x00\x00Shutdown\x00")
        self.assertEqual(len(packet(b"Shutdown")), 13)
        connection = self.connect()
        connection.send(b"Authorize", qstring(self.key))
        self.assertEqual(connection.recv_raw(), b"\x07\x00\x00\x00Reply\x00\x01")
        connection.send(b"NoSuchCommand")
        self.assertEqual(connection.recv_raw(), DEFAULT_REPLY)
        self.assertEqual(len(DEFAULT_REPLY), 38)

    def test_packet_in_pieces_and_packets_together(self):
        connection = self.connect()
        whole = packet(b"Authorize", qstring(self.key))
        connection.sock.sendall(whole[:2])
        time.sleep(0.6)  # more than two of the server's waits
        connection.sock.sendall(whole[2:])
        self.assertEqual(connection.recv_raw(), b"\x07\x00\x00\x00Reply\x00\x01")
        connection.sock.sendall(packet(b"A") + packet(b"B"))
        self.assertEqual(connection.recv_raw(), DEFAULT_REPLY)
        self.assertEqual(connection.recv_raw(), DEFAULT_REPLY)

    def test_odd_packets_get_the_default_reply(self):
        connection = self.authorized()
        connection.sock.sendall(struct.pack("<i", 0))  # empty packet
        self.assertEqual(connection.recv_raw(), DEFAULT_REPLY)
        connection.sock.sendall(struct.pack("<i", -5))
        self.assertEqual(connection.recv_raw(), DEFAULT_REPLY)
        connection.sock.sendall(struct.pack("<i", 3) + b"abc")  # no zero byte
        self.assertEqual(connection.recv_raw(), DEFAULT_REPLY)
        connection.send(b"Create", qstring("NoSuchType"))
        self.assertEqual(connection.recv_raw(), DEFAULT_REPLY)

    def test_unauthorized_first_packet_closes_without_reply(self):
        for command in (b"Create", b"Shutdown", b"QSettings::allKeys"):
            connection = self.connect()
            connection.send(command, qstring("QSettings"))
            self.assertIsNone(connection.recv_raw(), command)

    def test_wrong_key_is_answered_false_then_closed(self):
        for key in (self.key.upper(), self.key + "x", "", None):
            connection = self.connect()
            connection.send(b"Authorize", qstring(key))
            self.assertEqual(connection.recv_raw(), b"\x07\x00\x00\x00Reply\x00\x00")
            self.assertTrue(connection.closed_by_server())

    def test_packet_limits(self):
        connection = self.connect()
        connection.sock.sendall(struct.pack("<i", 4097) + b"Authorize\x00")
        self.assertIsNone(connection.recv_raw())
        connection = self.authorized()
        big = 64 * 1024 * 1024 + 1
        connection.sock.sendall(struct.pack("<i", big) + b"QSettings::value\x00")
        self.assertIsNone(connection.recv_raw())
        # A packet at the limit is taken once authorised.
        connection = self.authorized()
        connection.send(b"Unknown", b"\x00" * 8000)
        self.assertEqual(connection.recv_raw(), DEFAULT_REPLY)

    def test_family_commands_without_their_object(self):
        connection = self.authorized()
        for command in (b"GetQProcessSignals", b"GetAbstractArchiveSignals", b"QProcess::state",
                        b"QSettings::allKeys", b"QAbstractFileEngine::size",
                        b"AbstractArchive::workerStatus", b"QProcessX::state"):
            self.assertEqual(connection.call(command).string(), "DefaultReply", command)

    # Settings.

    def settings(self, connection, file_name):
        connection.create("QSettings", qvariant_string("app"), qvariant_string("org"),
                          qvariant_int(0), qvariant_int(1), qvariant_string(file_name))

    def test_settings_commands(self):
        file_name = os.path.join(self.dir, "one.ini")
        other_name = os.path.join(self.dir, "two.ini")
        first, second = self.authorized(), self.authorized()
        self.settings(first, file_name)
        self.settings(second, other_name)
        first.call(b"QSettings::beginGroup", qstring("Group"))
        self.assertEqual(first.call(b"QSettings::group").string(), "Group")
        first.call(b"QSettings::setValue", qstring("key") + qvariant_string("value"))
        first.call(b"QSettings::endGroup")
        second.call(b"QSettings::setValue", qstring("other") + qvariant_int(7))
        self.assertEqual(first.call(b"QSettings::allKeys").stringlist(), ["Group/key"])
        self.assertEqual(second.call(b"QSettings::allKeys").stringlist(), ["other"])
        self.assertEqual(first.call(b"QSettings::value", qstring("Group/key")).variant(), "value")
        self.assertEqual(first.call(b"QSettings::value", qstring("missing") + qvariant_string("d"))
                         .variant(), "d")
        reader = first.call(b"QSettings::value", qstring("missing"))
        self.assertEqual(reader.u32(), 0)  # an invalid QVariant
        self.assertTrue(first.call(b"QSettings::contains", qstring("Group/key")).bool())
        first.call(b"QSettings::beginWriteArray", qstring("list") + qint32(2))
        first.call(b"QSettings::setArrayIndex", qint32(1))
        first.call(b"QSettings::setValue", qstring("item") + qvariant_string("b"))
        first.call(b"QSettings::endArray")
        self.assertEqual(first.call(b"QSettings::beginReadArray", qstring("list")).i32(), 2)
        first.call(b"QSettings::endArray")
        self.assertEqual(first.call(b"QSettings::fileName").string(), file_name)
        self.assertTrue(first.call(b"QSettings::isWritable").bool())
        first.call(b"QSettings::sync")
        self.assertEqual(first.call(b"QSettings::status").i32(), 0)
        self.assertEqual(first.call(b"QSettings::NoSuchOperation").string(), "DefaultReply")
        first.close()
        second.close()
        # Written out, and readable for everyone since the server made it.
        def written():
            try:
                with open(file_name) as f:
                    return "key=value" in f.read()
            except FileNotFoundError:
                return False

        self.assertTrue(wait_until(lambda: os.path.exists(other_name) and written(), 60))
        self.assertEqual(stat.S_IMODE(os.stat(file_name).st_mode) & 0o044, 0o044)

    def test_settings_keep_permissions_of_an_existing_file(self):
        file_name = os.path.join(self.dir, "existing.ini")
        with open(file_name, "w") as f:
            f.write("[General]\nold=1\n")
        os.chmod(file_name, 0o600)
        connection = self.authorized()
        self.settings(connection, file_name)
        connection.call(b"QSettings::setValue", qstring("new") + qvariant_int(2))
        connection.call(b"QSettings::sync")
        connection.close()
        time.sleep(0.8)
        self.assertEqual(stat.S_IMODE(os.stat(file_name).st_mode), 0o600)

    # Processes.

    def test_process_commands_and_signals(self):
        connection = self.authorized()
        self.assertEqual(connection.call(b"GetQProcessSignals").string(), "DefaultReply")
        connection.create("QProcess")
        connection.create("QProcess")  # replaces the first one
        connection.call(b"QProcess::setProcessChannelMode", qint32(1))  # merged
        self.assertEqual(connection.call(b"QProcess::processChannelMode").i32(), 1)
        connection.call(b"QProcess::start3", qstring("/bin/sh")
                        + qstringlist(["-c", "echo out; echo err >&2; exit 3"]) + qint32(3))
        self.assertTrue(connection.call(b"QProcess::waitForFinished", qint32(10000)).bool())
        self.assertEqual(connection.call(b"QProcess::exitCode").i32(), 3)
        self.assertEqual(connection.call(b"QProcess::exitStatus").i32(), 0)
        self.assertEqual(connection.call(b"QProcess::state").i32(), 0)
        self.assertEqual(connection.call(b"QProcess::readAll").bytes(), b"out\nerr\n")
        queued = connection.call(b"GetQProcessSignals").variantlist()
        names = [entry for entry in queued if isinstance(entry, str) and entry.startswith("QProcess::")]
        self.assertEqual(names[0], "QProcess::stateChanged")
        self.assertIn("QProcess::started", names)
        self.assertIn("QProcess::readyRead", names)
        finished = queued.index("QProcess::finished")
        self.assertEqual(queued[finished + 1:finished + 3], [3, 0])
        self.assertEqual(connection.call(b"GetQProcessSignals").variantlist(), [])
        self.assertEqual(connection.call(b"QProcess::bogus").string(), "DefaultReply")

        marker = os.path.join(self.dir, "detached")
        reader = connection.call(b"QProcess::startDetached", qstring("/bin/sh")
                                 + qstringlist(["-c", "touch " + marker]) + qstring(self.dir))
        self.assertTrue(reader.bool())
        self.assertGreater(reader.i64(), 0)
        self.assertTrue(wait_until(lambda: os.path.exists(marker), 60))
        reader = connection.call(b"QProcess::startDetached2", qstring("/nonexistent/program")
                                 + qstringlist([]) + qstring(self.dir))
        self.assertFalse(reader.bool())
        self.assertEqual(reader.i64(), -1)

    # File engine.

    def test_file_engine_commands(self):
        connection = self.authorized()
        connection.create("QAbstractFileEngine")
        directory = os.path.join(self.dir, "engine")
        os.mkdir(directory)
        path = os.path.join(directory, "engine.txt")
        self.assertEqual(connection.call(b"QAbstractFileEngine::setFileName", qstring(path))
                         .string(), "DefaultReply")
        self.assertTrue(connection.call(b"QAbstractFileEngine::open", qint32(0x2 | 0x20)).bool())
        self.assertEqual(connection.call(b"QAbstractFileEngine::write", qbytearray(b"line one\nrest"))
                         .i64(), 13)
        self.assertTrue(connection.call(b"QAbstractFileEngine::close").bool())
        self.assertEqual(connection.call(b"QAbstractFileEngine::size").i64(), 13)
        self.assertTrue(connection.call(b"QAbstractFileEngine::open", qint32(0x1 | 0x20)).bool())
        reader = connection.call(b"QAbstractFileEngine::readLine", qint64(4096))
        self.assertEqual(reader.i64(), 9)
        self.assertEqual(reader.bytes()[:9], b"line one\n")
        reader = connection.call(b"QAbstractFileEngine::read", qint64(10))
        self.assertEqual(reader.i64(), 4)
        self.assertEqual(reader.bytes(), b"rest" + b"\x00" * 6)
        self.assertEqual(connection.call(b"QAbstractFileEngine::read", qint64(10)).i64(), 0)
        connection.call(b"QAbstractFileEngine::atEnd").bool()
        self.assertTrue(connection.call(b"QAbstractFileEngine::seek", qint64(5)).bool())
        self.assertEqual(connection.call(b"QAbstractFileEngine::pos").i64(), 5)
        connection.call(b"QAbstractFileEngine::close")
        self.assertEqual(connection.call(b"QAbstractFileEngine::fileName", qint32(0)).string(), path)
        self.assertEqual(connection.call(b"QAbstractFileEngine::ownerId", qint32(0)).u32(), 0)
        flags = connection.call(b"QAbstractFileEngine::fileFlags", qint32(0x000F0000)).i32()
        self.assertTrue(flags & 0x00020000, hex(flags))  # FileType
        copy = os.path.join(directory, "copy.txt")
        self.assertTrue(connection.call(b"QAbstractFileEngine::copy", qstring(copy)).bool())
        self.assertTrue(connection.call(b"QAbstractFileEngine::mkdir",
                                        qstring(os.path.join(self.dir, "a/b")) + qbool(True)).bool())
        entries = connection.call(b"QAbstractFileEngine::entryList", qint32(0x2) + qstringlist([]))
        self.assertEqual(entries.stringlist(), [])  # a file has no entries
        connection.call(b"QAbstractFileEngine::setFileName", qstring(directory))
        listed = connection.call(b"QAbstractFileEngine::entryList",
                                 qint32(0x2 | 0x1000) + qstringlist(["*.txt"])).stringlist()
        self.assertEqual(sorted(listed), ["copy.txt", "engine.txt"])
        self.assertEqual(connection.call(b"QAbstractFileEngine::extension").string(), "DefaultReply")
        self.assertEqual(connection.call(b"QAbstractFileEngine::bogus").string(), "DefaultReply")

        # A failing open leaves its cause in error and errorString.
        connection.call(b"QAbstractFileEngine::setFileName", qstring(os.path.join(self.dir, "no/file")))
        self.assertFalse(connection.call(b"QAbstractFileEngine::open", qint32(0x1 | 0x20)).bool())
        self.assertEqual(connection.call(b"QAbstractFileEngine::error").i32(), 5)  # OpenError
        self.assertIn("No such file", connection.call(b"QAbstractFileEngine::errorString").string())

    def test_file_engine_read_limit(self):
        connection = self.authorized()
        connection.create("QAbstractFileEngine")
        connection.call(b"QAbstractFileEngine::setFileName", qstring("/etc/hostname"))
        connection.call(b"QAbstractFileEngine::open", qint32(0x1 | 0x20))
        connection.send(b"QAbstractFileEngine::read", qint64(1024 * 1024 + 1))
        self.assertIsNone(connection.recv_raw())

    # Archives.

    def extract(self, archive_bytes, target, total, cancel=False):
        connection = self.authorized()
        connection.create("AbstractArchive")
        self.assertEqual(connection.call(b"GetAbstractArchiveSignals").variantlist(), [])
        connection.call(b"AbstractArchive::extract", qstring(target) + qint64(total))
        data = io.BytesIO(archive_bytes)
        names = []
        deadline = time.time() + 60
        while time.time() < deadline:
            queued = connection.call(b"GetAbstractArchiveSignals").variantlist()
            i = 0
            while i < len(queued):
                name = queued[i]
                i += 1
                names.append(name)
                if name == "AbstractArchive::currentEntryChanged":
                    i += 1
                elif name == "AbstractArchive::completedChanged":
                    i += 2
                elif name == "AbstractArchive::dataBlockRequested":
                    block = data.read(1024)
                    if cancel:
                        connection.call(b"AbstractArchive::cancel")
                    if block:
                        connection.call(b"AbstractArchive::addDataBlock", qbytearray(block))
                    else:
                        connection.call(b"AbstractArchive::setClientDataAtEnd")
                elif name == "AbstractArchive::seekRequested":
                    offset, whence = queued[i], queued[i + 1]
                    i += 2
                    data.seek(offset, whence)
                    connection.call(b"AbstractArchive::setFilePosition", qint64(data.tell()))
            if "AbstractArchive::workerFinished" in names:
                break
            time.sleep(0.01)
        status = connection.call(b"AbstractArchive::workerStatus").i32()
        error = connection.call(b"AbstractArchive::errorString").string()
        return names, status, error

    @staticmethod
    def tar(members):
        output = io.BytesIO()
        with tarfile.open(fileobj=output, mode="w:gz") as archive:
            for name, content, mode in members:
                info = tarfile.TarInfo(name)
                info.size = len(content)
                info.mode = mode
                archive.addfile(info, io.BytesIO(content))
        return output.getvalue()

    def test_archive_extraction_through_signals(self):
        target = os.path.join(self.dir, "extracted")
        archive = self.tar([("one.txt", b"1" * 5000, 0o644), ("bin/tool", b"#!/bin/sh\n", 0o6755)])
        names, status, error = self.extract(archive, target, 2)
        self.assertEqual(status, 0, error)
        self.assertIn("AbstractArchive::dataBlockRequested", names)
        self.assertLess(names.index("AbstractArchive::currentEntryChanged"),
                        names.index("AbstractArchive::completedChanged"))
        self.assertEqual(names[-1], "AbstractArchive::workerFinished")
        with open(os.path.join(target, "one.txt"), "rb") as f:
            self.assertEqual(f.read(), b"1" * 5000)
        mode = stat.S_IMODE(os.stat(os.path.join(target, "bin/tool")).st_mode)
        self.assertEqual(mode & (stat.S_ISUID | stat.S_ISGID), 0, oct(mode))
        self.assertEqual(mode & 0o755, 0o755)

    def test_archive_entry_outside_the_target_is_refused(self):
        target = os.path.join(self.dir, "contained")
        archive = self.tar([("../escaped.txt", b"x", 0o644)])
        names, status, error = self.extract(archive, target, 1)
        self.assertEqual(status, 1)
        self.assertIn("Cannot write entry", error)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "escaped.txt")))

    def test_archive_cancel_and_zero_total(self):
        names, status, error = self.extract(self.tar([("a", b"a", 0o644)]),
                                            os.path.join(self.dir, "canceled"), 1, cancel=True)
        self.assertEqual((status, error), (2, "Extract canceled."))
        names, status, error = self.extract(b"", os.path.join(self.dir, "zero"), 0)
        self.assertEqual((status, error), (1, "The file count for current archive is null!"))

    def test_archive_create_and_list(self):
        connection = self.authorized()
        connection.create("AbstractArchive")
        source = os.path.join(self.dir, "source.txt")
        with open(source, "w") as f:
            f.write("content")
        archive = os.path.join(self.dir, "made.tar.gz")
        connection.call(b"AbstractArchive::setFilename", qstring(archive))
        self.assertTrue(connection.call(b"AbstractArchive::open", qint32(0x2)).bool())
        self.assertTrue(connection.call(b"AbstractArchive::create", qstringlist([source])).bool())
        connection.call(b"AbstractArchive::close")
        self.assertTrue(connection.call(b"AbstractArchive::open", qint32(0x1)).bool())
        self.assertTrue(connection.call(b"AbstractArchive::isSupported").bool())
        reader = connection.call(b"AbstractArchive::list")
        self.assertEqual(reader.u32(), 1)
        self.assertEqual(reader.string(), "source.txt")
        with tarfile.open(archive) as made:
            self.assertEqual(made.getnames(), ["source.txt"])

    def test_a_client_that_goes_takes_its_program_along(self):
        marker, program = program_with_a_child(self)
        connection = self.authorized()
        connection.create("QProcess")
        connection.call(b"QProcess::start3", qstring(program[0])
                        + qstringlist(program[1:]) + qint32(3))
        self.assertTrue(connection.call(b"QProcess::waitForStarted", qint32(10000)).bool())
        self.assertTrue(wait_until(lambda: len(marked_processes(marker)) == 2, 60))
        connection.send(b"QProcess::waitForFinished", qint32(-1))
        time.sleep(0.3)
        connection.close()
        self.assertTrue(wait_until(lambda: not marked_processes(marker), 60),
                        "left running: %s" % marked_processes(marker))
        # A Debug server itself stays for the next client.
        self.assertIsNone(self.process.poll())
        self.assertTrue(self.authorized().call(b"Unknown").string() == "DefaultReply")

    def test_zz_shutdown_ends_every_connection_and_the_process(self):
        idle = self.authorized()
        connection = self.authorized()
        connection.send(b"Shutdown")
        self.assertEqual(connection.recv_raw(), b"\x07\x00\x00\x00Reply\x00\x01")
        self.assertTrue(connection.closed_by_server())
        self.assertTrue(idle.closed_by_server())
        self.assertEqual(self.process.wait(timeout=60), 0)


class MalformedValues(unittest.TestCase):
    """Values that the protocol does not carry, or that break their limits,
    from a client that has the key; each test has a server of its own."""

    MALFORMED_VALUES = [
        ("bit array of negative length", struct.pack(">IB", 13, 0) + qint64(-8) + b"\xff" * 8),
        ("corrupt CBOR value", struct.pack(">IB", 53, 0) + qbytearray(b"\xbf\x9f\xff\x61")),
        ("font", struct.pack(">IB", 0x1000, 0) + qstring("Sans") + b"\x00" * 32),
        ("lists nested 40000 deep", struct.pack(">IBI", 9, 0, 1) * 40000 + qvariant_int(1)),
        ("unknown user type", struct.pack(">IB", 0x10000, 0) + qbytearray(b"QWidget*\x00") + b"\x00" * 8),
        ("list longer than its data", struct.pack(">IBI", 9, 0, 0xFFFFFFF0) + qvariant_int(1)),
        ("string list longer than its data", struct.pack(">IBI", 11, 0, 0xFFFFFFF0)),
        ("truncated string", struct.pack(">IB", 10, 0) + struct.pack(">I", 40) + b"ab"),
    ]

    def setUp(self):
        self.dir, self.key, self.path, self.process = debug_server_for(self, "okt-values-")

    def authorized(self):
        connection = Connection(self.path)
        self.addCleanup(connection.close)
        self.assertTrue(connection.authorize(self.key))
        return connection

    def settings(self, connection, file_name):
        connection.create("QSettings", qvariant_string("app"), qvariant_string("org"),
                          qvariant_int(0), qvariant_int(1), qvariant_string(file_name))

    def test_malformed_values_close_only_their_connection(self):
        bystander = self.authorized()
        self.settings(bystander, os.path.join(self.dir, "bystander.ini"))
        for name, value in self.MALFORMED_VALUES:
            with self.subTest(name, command="setValue"):
                connection = self.authorized()
                self.settings(connection, os.path.join(self.dir, "malformed.ini"))
                connection.send(b"QSettings::setValue", qstring("key") + value)
                self.assertIsNone(connection.recv_raw())
                self.assertIsNone(self.process.poll(), "the server ended")
                self.assertEqual(bystander.call(b"QSettings::fileName").string(),
                                 os.path.join(self.dir, "bystander.ini"))
            with self.subTest(name, command="Create"):
                connection = self.authorized()
                connection.send(b"Create", qstring("QSettings") + qvariant_string("app")
                                + qvariant_string("org") + value + qvariant_int(1)
                                + qvariant_string("x"))
                self.assertIsNone(connection.recv_raw())
                self.assertIsNone(self.process.poll(), "the server ended")
        # Values of the types the protocol carries still pass.
        carried = (struct.pack(">IBI", 8, 0, 1) + qstring("map")
                   + struct.pack(">IBI", 9, 0, 2) + qvariant_int(1) + qvariant_string("two"))
        bystander.call(b"QSettings::setValue", qstring("nested") + carried)
        self.assertEqual(bystander.call(b"QSettings::childGroups").stringlist(), [])
        self.assertEqual(bystander.call(b"QSettings::allKeys").stringlist(), ["nested"])

    def test_read_channel_is_checked(self):
        for channel, accepted in ((0, True), (1, True), (2, False), (-1, False), (0x7FFFFFFF, False)):
            with self.subTest(channel=channel):
                connection = self.authorized()
                connection.create("QProcess")
                connection.send(b"QProcess::setReadChannel", qint32(channel))
                if accepted:
                    self.assertEqual(connection.reply().string(), "DefaultReply")
                    self.assertEqual(connection.call(b"QProcess::readChannel").i32(), channel)
                else:
                    self.assertIsNone(connection.recv_raw())
                self.assertIsNone(self.process.poll(), "the server ended")


class BoundedShutdown(unittest.TestCase):
    def test_shutdown_does_not_wait_for_a_blocked_connection(self):
        directory, key, path, process = debug_server_for(self, "okt-stuck-")
        blocked = Connection(path)
        self.assertTrue(blocked.authorize(key))
        blocked.create("QProcess")
        blocked.call(b"QProcess::start3", qstring("/bin/sleep") + qstringlist(["120"]) + qint32(3))
        self.assertTrue(blocked.call(b"QProcess::waitForStarted", qint32(10000)).bool())
        blocked.send(b"QProcess::waitForFinished", qint32(-1))  # blocks its thread
        time.sleep(0.3)
        connection = Connection(path)
        self.assertTrue(connection.authorize(key))
        self.assertTrue(connection.call(b"Shutdown").bool())
        # Well before the blocked command could end by itself.
        self.assertEqual(process.wait(timeout=90), 0)
        blocked.close()


class PeerCheck(unittest.TestCase):
    """A socket directory that others may pass through: the peer check is all
    that stands between another user and the server."""

    def test_other_user_is_closed_before_anything_is_read(self):
        directory, key, path, process = debug_server_for(self, "okt-peer-", 0o711)

        def attempt():
            connection = Connection(path, 5)
            try:
                connection.send(b"Authorize", qstring(key))
                return b"closed" if connection.recv_raw() is None else b"answered"
            except (ConnectionResetError, BrokenPipeError):
                return b"closed"

        self.assertEqual(as_user(NOBODY, attempt), b"closed")
        connection = Connection(path)
        self.assertTrue(connection.authorize(key))
        connection.close()


class Arguments(unittest.TestCase):
    def run_server(self, value, stdin=b""):
        return subprocess.run([SERVER, "--start-server", value], input=stdin, capture_output=True,
                              timeout=30)

    def test_invalid_values(self):
        directory = private_dir("okt-args-")
        for value in ("FOO,a,b", "PRODUCTION", "DEBUG,%s/s,StandbyAccessTokenValue" % directory):
            result = self.run_server(value)
            self.assertEqual(result.returncode, 1, value)
            self.assertIn(b"Wrong argument(s) for option --start-server", result.stderr)
        result = self.run_server("PRODUCTION,%s/s,-" % directory)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"No authorization key on standard input.", result.stderr)

    def test_failed_listen_is_reported_by_the_first_process(self):
        result = self.run_server("PRODUCTION,/nonexistent/dir/sock", b"key\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"Cannot listen on the socket \"/nonexistent/dir/sock\"", result.stderr)

    def test_debug_server_without_key_makes_and_prints_one(self):
        directory = private_dir("okt-key-")
        path = os.path.join(directory, "sock")
        process = subprocess.Popen([SERVER, "--start-server", "DEBUG," + path],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(stop, process)
        lines = read_lines(process.stdout, 2)
        self.assertTrue(lines[0].startswith("Authorization key: {"), lines)
        key = lines[0].split(": ", 1)[1]
        # and the value that pairs a client with it
        self.assertEqual(lines[1:], ["Start the client with: --start-client %s,%s" % (path, key)])
        connection = Connection(path)
        self.assertFalse(Connection(path).authorize("StandbyAccessTokenValue"))
        self.assertTrue(connection.authorize(key))
        connection.close()

    def test_socket_paths_with_commas_are_taken_whole(self):
        key = "{%s}" % secrets.token_hex(16)
        for mode in ("PRODUCTION", "DEBUG"):
            with self.subTest(mode):
                base = private_dir("okt-commas-")
                directory = os.path.join(base, "a,b,%s" % key)
                os.mkdir(directory, 0o700)
                path = os.path.join(directory, "x,y")
                if mode == "PRODUCTION":
                    result = self.run_server("PRODUCTION,%s,-" % path, key.encode() + b"\n")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    process = None
                else:
                    process = subprocess.Popen([SERVER, "--start-server", "DEBUG,%s,%s" % (path, key)],
                                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    self.addCleanup(stop, process)
                wait_for_socket(path, process)
                self.assertEqual(sorted(os.listdir(base)), ["a,b,%s" % key])
                self.assertEqual(os.listdir(directory), ["x,y"])
                connection = Connection(path)
                self.assertTrue(connection.authorize(key))
                self.assertTrue(connection.call(b"Shutdown").bool())
                connection.close()


class Umask(unittest.TestCase):
    def test_the_server_makes_files_with_umask_022(self):
        directory, key, path, process = debug_server_for(self, "okt-umask-", umask=0)
        connection = Connection(path)
        self.addCleanup(connection.close)
        self.assertTrue(connection.authorize(key))
        connection.create("QAbstractFileEngine")
        made = os.path.join(directory, "made/deeper")
        self.assertTrue(connection.call(b"QAbstractFileEngine::mkdir", qstring(made) + qbool(True)).bool())
        connection.call(b"QAbstractFileEngine::setFileName", qstring(os.path.join(made, "file")))
        self.assertTrue(connection.call(b"QAbstractFileEngine::open", qint32(0x2 | 0x20)).bool())
        connection.call(b"QAbstractFileEngine::close")
        for name, mode in (("made", 0o755), ("made/deeper", 0o755), ("made/deeper/file", 0o644)):
            self.assertEqual(oct(stat.S_IMODE(os.stat(os.path.join(directory, name)).st_mode)), oct(mode),
                             name)


class ProductionServer(unittest.TestCase):
    """Started as pkexec would start it: key on standard input, detached."""

    def start(self, directory, key, invoker=None):
        """A server as pkexec starts it; invoker is the PKEXEC_UID it gets."""
        path = os.path.join(directory, "sock")
        environment = dict(os.environ)
        if invoker is not None:
            environment["PKEXEC_UID"] = str(invoker)
        result = subprocess.run([SERVER, "--start-server", "PRODUCTION,%s,-" % path],
                                input=key.encode() + b"\n", capture_output=True, timeout=30,
                                env=environment)
        self.assertEqual(result.returncode, 0, result.stderr)
        pid = peer_pid(path)
        self.addCleanup(lambda: pid_alive(pid) and os.kill(pid, 9))
        return path, pid

    def test_only_authorised_clients_keep_the_server_alive(self):
        key = "{%s}" % secrets.token_hex(16)
        kept, kept_pid = self.start(private_dir("okt-kept-"), key)
        lone, lone_pid = self.start(private_dir("okt-lone-", 0o711), key)

        with open("/proc/%d/cmdline" % kept_pid, "rb") as f:
            self.assertNotIn(key.encode(), f.read())
        self.assertEqual(os.getsid(kept_pid), kept_pid)  # detached into a session of its own
        self.assertEqual(os.readlink("/proc/%d/fd/2" % kept_pid), "/dev/null")

        client, line = client_process(kept, key, keep_connection=False)
        self.addCleanup(end_child, client)
        self.assertEqual(line, b"authorized")

        # Past the 30-second watchdog: a client process that has authorised
        # keeps one server, also without a connection; the other sees only
        # connections that never authorise (as root, and of another user),
        # which do not count. The knocking goes on until that one has ended,
        # however late a busy machine lets its watchdog fire.
        started = time.monotonic()
        def knock(path):
            try:
                Connection(path, 2).close()
            except OSError:
                pass  # the server has ended
            return b""

        while time.monotonic() - started < 36 or (pid_alive(lone_pid) and time.monotonic() - started < 120):
            knock(kept)
            knock(lone)
            as_user(NOBODY, lambda: knock(lone))
            time.sleep(5)
        self.assertFalse(pid_alive(lone_pid), "the watchdog did not end the server")
        self.assertTrue(pid_alive(kept_pid))

        connection = Connection(kept)
        self.assertTrue(connection.authorize(key))
        self.assertTrue(connection.call(b"Shutdown").bool())
        self.assertTrue(wait_until(lambda: not pid_alive(kept_pid), 60))

    def test_the_server_ends_with_its_client(self):
        for how in ("exits", "is killed"):
            with self.subTest(how):
                key = secrets.token_hex(16)
                path, server = self.start(private_dir("okt-client-"), key)
                client, line = client_process(path, key, hold=how == "is killed")
                self.addCleanup(end_child, client)
                self.assertEqual(line, b"authorized")
                if how == "is killed":
                    self.assertTrue(pid_alive(server))
                end_child(client)
                self.assertTrue(wait_until(lambda: not pid_alive(server), 60),
                                "the server outlived its client")

    def test_programs_end_with_their_client(self):
        """The server runs as root for user 65534, who started it through
        pkexec and is killed while the server waits for a program."""
        key = secrets.token_hex(16)
        directory = private_dir("okt-invoker-")
        os.chown(directory, NOBODY, NOBODY)
        path, server = self.start(directory, key, invoker=NOBODY)
        marker, program = program_with_a_child(self)
        client, line = client_process(path, key, uid=NOBODY, program=program)
        self.addCleanup(end_child, client)
        self.assertEqual(line, b"started")
        self.assertTrue(wait_until(lambda: len(marked_processes(marker)) == 2, 60))
        for pid in marked_processes(marker):
            self.assertEqual(os.stat("/proc/%d" % pid).st_uid, 0)  # root's programs
        end_child(client)
        self.assertTrue(wait_until(lambda: not marked_processes(marker), 60),
                        "left running as root: %s" % marked_processes(marker))
        self.assertTrue(wait_until(lambda: not pid_alive(server), 60), "the server outlived its client")


def listening_sockets():
    """The inodes of the sockets that listen for connections."""
    found = set()
    with open("/proc/net/unix") as f:
        next(f)
        for line in f:
            fields = line.split()
            if len(fields) >= 7 and int(fields[3], 16) & 0x10000:  # __SO_ACCEPTCON
                found.add(int(fields[6]))
    return found


def sockets_of(pid):
    """The inodes of the sockets a process holds open."""
    found = set()
    directory = "/proc/%d/fd" % pid
    for fd in os.listdir(directory):
        try:
            target = os.readlink(os.path.join(directory, fd))
        except OSError:
            continue  # closed meanwhile
        if target.startswith("socket:["):
            found.add(int(target[8:-1]))
    return found


class HeldConnections(threading.Thread):
    """Watches a server's descriptor table from beside it: for each
    connection it holds, when it was first and last seen open there, and the
    most it held at once. What the server does is read off its own table,
    however late it gets to its work on a busy machine."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.listening = sockets_of(pid) & listening_sockets()
        assert len(self.listening) == 1, "the server listens on %d sockets" % len(self.listening)
        self.first_seen = {}
        self.last_seen = {}
        self.most = 0
        self.lock = threading.Lock()
        self.ending = threading.Event()

    def held(self):
        return sockets_of(self.pid) - self.listening

    def sample(self):
        held = self.held()
        now = time.monotonic()
        with self.lock:
            for inode in held:
                self.first_seen.setdefault(inode, now)
                self.last_seen[inode] = now
            self.most = max(self.most, len(held))
        return held

    def run(self):
        while not self.ending.is_set():
            self.sample()
            time.sleep(0.002)

    def stop(self):
        self.ending.set()
        self.join()

    def longest(self):
        """The longest a connection was seen held, and for how many seconds:
        from its first to its last sight, so never more than it was held."""
        with self.lock:
            return max(((self.last_seen[inode] - first, inode) for inode, first in self.first_seen.items()),
                       default=(0, None))


def ended_without_reply(sockets, quiet_for=30):
    """Waits until the server has closed each of the sockets, as long as it
    closes one now and then (quiet_for seconds without any is the end);
    returns those it left open and those it answered with data."""
    open_ones = list(sockets)
    answered = []
    quiet_since = time.monotonic()
    # poll, not select: a flood has descriptors above select's limit.
    by_fd = {sock.fileno(): sock for sock in open_ones}
    poller = select.poll()
    for fd in by_fd:
        poller.register(fd, select.POLLIN | select.POLLHUP | select.POLLERR)
    while open_ones and time.monotonic() - quiet_since < quiet_for:
        readable = [by_fd[fd] for fd, _ in poller.poll(1000)]
        for sock in readable:
            poller.unregister(sock.fileno())
            try:
                data = sock.recv(4096)
            except (ConnectionResetError, BrokenPipeError):
                data = b""
            if data:
                answered.append(sock)
            open_ones.remove(sock)
            quiet_since = time.monotonic()
    return open_ones, answered


class Limits(unittest.TestCase):
    """What a process of the admitted user can do without the key."""

    # A connection must authorise within this time after it was accepted; a
    # busy machine may make the server close it late, but not this late.
    DEADLINE = 5
    MARGIN = 5
    # Connections the server lets wait to authorise at once.
    WAITING = 32

    def idle_server(self, prefix):
        directory, key, path, process = debug_server_for(self, prefix)
        watch = HeldConnections(process.pid)
        # The probe that saw the socket come up is gone first.
        self.assertTrue(wait_until(lambda: not watch.held(), 60), "the server holds a connection")
        return key, path, process, watch

    def test_a_connection_must_authorise_within_seconds(self):
        key, path, process, watch = self.idle_server("okt-deadline-")
        connected = time.monotonic()
        idle = Connection(path, 60)
        accepted = None
        while True:
            held = watch.sample()
            if held and accepted is None:
                accepted = time.monotonic()
            readable, _, _ = select.select([idle.sock], [], [], 0.01)
            if readable:
                break
            self.assertLess(time.monotonic() - connected, 120, "the connection was never closed")
        self.assertIsNone(idle.recv_raw())
        closed = time.monotonic()
        self.assertGreater(closed - connected, 2)
        self.assertIsNotNone(accepted, "the server closed the connection before it held it")
        self.assertLess(closed - accepted, self.DEADLINE + self.MARGIN)

    def test_a_flood_of_connections_ends_in_refusals(self):
        key, path, process, watch = self.idle_server("okt-flood-")
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(4096, hard), hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))

        watch.start()
        flood = []
        self.addCleanup(lambda: [sock.close() for sock in flood])
        for _ in range(1100):
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.settimeout(5)
            try:
                sock.connect(path)
            except OSError:
                sock.close()
                continue
            flood.append(sock)
        # However slowly the server works through its queue, it holds at most
        # its limit at a time (and one more, for the moment it takes to
        # refuse it), closes every connection without a word, and none long
        # after its deadline.
        still_open, answered = ended_without_reply(flood)
        watch.stop()
        self.assertIsNone(process.poll(), "the server ended")
        self.assertEqual(len(still_open), 0, "%d of the flood are still open" % len(still_open))
        self.assertEqual(len(answered), 0, "%d of the flood were answered" % len(answered))
        self.assertLessEqual(watch.most, self.WAITING + 1, "the server held that many at once")
        longest, _ = watch.longest()
        self.assertLess(longest, self.DEADLINE + self.MARGIN, "a connection was held that long")

        # Then the client with the key gets in. Freeing a place follows the
        # close of its connection; a refusal of the first attempt or two
        # within that moment is no fault.
        def authorized():
            try:
                connection = Connection(path)
            except OSError:
                return False
            try:
                return connection.authorize(key) and connection.call(b"Unknown").string() == "DefaultReply"
            except (AssertionError, OSError):
                return False  # closed instead of a reply
            finally:
                connection.close()

        self.assertTrue(wait_until(authorized, 30), "the client with the key was refused")
        self.assertIsNone(process.poll(), "the server ended")


if __name__ == "__main__":
    SERVER = sys.argv[1]
    part = sys.argv[2] if len(sys.argv) > 2 else ""
    cases = {"production": (ProductionServer,), "limits": (Limits,)}.get(
        part, (DebugServer, MalformedValues, BoundedShutdown, PeerCheck, Arguments, Umask))
    loader = unittest.TestLoader()
    suite = unittest.TestSuite([loader.loadTestsFromTestCase(case) for case in cases])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
