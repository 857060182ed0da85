"""Tessaline, the BBS door kit, for doors written in Python.

Pure Python over the kit's shared library (libtessaline.so.7, or the one
$TESSALINE_LIBRARY names) through ctypes:

    import tessaline

    with tessaline.Door("Hello") as door:
        door.print("`bright white`Hello, ")
        door.write(door.user_name)
        key = door.wait_key(20)

- Door: the session, from the command line to the errorlevel, and the
  common calls (text with colour names, hot-key answers, line input, key
  codes with a time-out, display files, the log).
- SharedFile: a data file every node shares, under the kit's lock.
- Key, ErrorCode, ExitReason: the kit's numbers by name.
- Error: a failed call, with the kit's text (door_error_text);
  SessionEnded: the call is over (a SystemExit carrying the errorlevel).
- __version__: the loaded library's own version (door_version).
"""
from ._kit import Error, ErrorCode, ExitReason, Key, SessionEnded, error_text
from ._kit import version as __version__
from .door import Door, KeyCode
from .shared_file import SharedFile

__all__ = ["Door", "KeyCode", "SharedFile", "Key", "ErrorCode", "ExitReason", "Error",
           "SessionEnded", "error_text", "__version__"]
