"""What the Python module's tests share: a node directory with the sample
DOOR.SYS a real BBS wrote, and a door started the way a Linux BBS starts
one, the caller on a socket pair as its standard input and output (-STDIO).
"""
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SAMPLES = os.path.join(SOURCE, "docs", "samples")
EXAMPLE = os.path.join(SOURCE, "examples", "python", "hello.py")


class Node:
    """A scratch node directory holding DOOR.SYS and a door.cfg."""

    def __init__(self, config="LogFileName DOOR.LOG\r\n"):
        self.path = tempfile.mkdtemp(prefix="tessaline-python-")
        shutil.copy(os.path.join(SAMPLES, "DOOR.SYS"), os.path.join(self.path, "DOOR.SYS"))
        os.chmod(os.path.join(self.path, "DOOR.SYS"), 0o600)
        self.write("door.cfg", config)

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, text):
        with open(self.file(name), "w", encoding="latin-1", newline="") as f:
            f.write(text)

    def read(self, name):
        try:
            with open(self.file(name), encoding="latin-1") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class SocketDoor:
    """A door program with the caller on a socket pair."""

    def __init__(self, command, node, args=()):
        self.caller, door_end = socket.socketpair()
        self.received = b""
        self.stderr_path = node.file("stderr.txt")
        env = {k: v for k, v in os.environ.items() if k not in ("TASK", "RA", "QUICK", "PCB", "BBS")}
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(list(command) + ["-STDIO"] + list(args), cwd=node.path,
                                            stdin=door_end, stdout=door_end, stderr=stderr, env=env)
        door_end.close()

    def wait_for(self, text, seconds=15):
        """True once `text` (str, CP437) has arrived, False after `seconds`."""
        want = text.encode("cp437")
        deadline = time.monotonic() + seconds
        while want not in self.received:
            left = deadline - time.monotonic()
            if left <= 0 or not self._read(left):
                return False
        return True

    def _read(self, seconds):
        ready, _, _ = select.select([self.caller], [], [], seconds)
        if not ready:
            return True
        data = self.caller.recv(65536)
        self.received += data
        return bool(data)

    def send(self, data):
        self.caller.sendall(data if isinstance(data, bytes) else data.encode("cp437"))

    def hang_up(self):
        self.caller.close()
        self.caller = None

    def finish(self, seconds=20):
        """The program's exit status once it ended, reading what it sends meanwhile."""
        deadline = time.monotonic() + seconds
        while self.caller is not None and self.process.poll() is None:
            left = deadline - time.monotonic()
            if left <= 0 or not self._read(min(left, 0.5)):
                break  # out of time, or the door closed the line
        try:
            self.process.wait(timeout=max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"the door did not end; it sent {self.text!r}") from None
        while self.caller is not None and select.select([self.caller], [], [], 0)[0]:
            if not self._read(0):
                break
        return self.process.returncode

    @property
    def text(self):
        return self.received.decode("cp437")

    @property
    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.caller is not None:
            self.caller.close()
            self.caller = None


def python_door(script):
    """The command that runs a Python door script with this interpreter."""
    return [sys.executable, script]
