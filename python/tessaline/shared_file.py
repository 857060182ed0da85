"""Data files shared by every node, under the kit's exclusive lock
(door_shared_open): a context manager that lets the file go when its block
is left, whatever ends it.
"""
import ctypes
import os

from . import _kit
from ._kit import Error, ErrorCode, session


class SharedFile:
    """A data file every node updates, held under an exclusive whole-file
    lock while open.

        with tessaline.SharedFile("SCORES.DAT", create=True, wait=20) as scores:
            record = scores.read(0, 64)
            scores.write(0, record)

    `wait` is how many seconds to wait, queued behind another node that holds
    the file (with kernel passes, so only inside a session); None tries once.
    A file that cannot be had raises Error: ErrorCode.FILE_BUSY while another
    node holds it, NO_FILE when missing without `create`, FILE_ACCESS with
    `errno` when the system refuses it. Keep the file open only for the
    update, never while the caller types.
    """

    def __init__(self, path, create=False, wait=None):
        self.path = os.fspath(path)
        raw = os.fsencode(self.path)
        _kit.control.last_error = 0
        if wait is None:
            handle = _kit.lib.door_shared_open(raw, bool(create))
        else:
            if session.state == "idle":
                raise RuntimeError("tessaline: a SharedFile with a wait needs a session: start a Door first")
            ms = max(0, min(0xFFFFFFFF, int(round(wait * 1000))))
            handle = _kit.lib.door_shared_open_timed(raw, bool(create), ms)
        if handle < 0:
            error = _kit.call_failed(f"open {self.path}", ErrorCode.FILE_ACCESS)
            session.check()  # the wait may have seen the call end
            raise error
        self._handle = handle
        try:
            session.check()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:  # a failed open, or an interpreter shutting down
            pass

    @property
    def closed(self):
        return self._handle is None

    def _open_handle(self, call):
        if self._handle is None:
            raise ValueError(f"{call} on a closed SharedFile ({self.path})")
        _kit.control.last_error = 0
        return self._handle

    def read(self, offset, size):
        """Up to `size` bytes at `offset` (fewer at the end of the file)."""
        handle = self._open_handle("read")
        buffer = ctypes.create_string_buffer(size)
        count = _kit.lib.door_shared_read_at(handle, offset, buffer, size)
        if count < 0:
            raise _kit.call_failed(f"read {self.path}", ErrorCode.FILE_ACCESS)
        return buffer.raw[:count]

    def write(self, offset, data):
        """Writes all of `data` at `offset`; a write the disk cuts short raises."""
        handle = self._open_handle("write")
        data = bytes(data)
        count = _kit.lib.door_shared_write_at(handle, offset, data, len(data))
        if count != len(data):
            raise _kit.call_failed(f"write {self.path}", ErrorCode.FILE_ACCESS)

    def size(self):
        """The file's length in bytes."""
        length = _kit.lib.door_shared_size(self._open_handle("size"))
        if length < 0:
            raise _kit.call_failed(f"size {self.path}", ErrorCode.FILE_ACCESS)
        return length

    def truncate(self, length):
        """Cuts the file back to `length` bytes."""
        if not _kit.lib.door_shared_truncate(self._open_handle("truncate"), length):
            raise _kit.call_failed(f"truncate {self.path}", ErrorCode.FILE_ACCESS)

    def close(self):
        """Lets the file go (nothing when closed already)."""
        if self._handle is not None:
            _kit.lib.door_shared_close(self._handle)
            self._handle = None


__all__ = ["SharedFile", "Error"]
