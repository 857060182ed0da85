"""The kit's shared library as the module sees it: loaded once, checked
against the layout written at build time, every call given its C types.

- The library is $TESSALINE_LIBRARY when set, else the SONAME
  (libtessaline.so.7) as the system's loader finds it.
- At import the library must have the headers' major version and at least
  their version, and its `door_control` (the size its own symbol table
  gives) the size of the generated layout: a mismatch is an ImportError,
  never a door writing into the wrong field.
- Texts go to the kit in code page 437, as the kit keeps them.
"""
import atexit
import ctypes
import enum
import os

from . import _generated as g

_c = ctypes


class DoorControl(ctypes.Structure):
    """The control block, as <tessaline/control.h> lays it out."""
    _fields_ = g.CONTROL_FIELDS


Key = enum.IntEnum("Key", g.KEYS)
Key.__doc__ = "Key codes of the extended keys (DOOR_KEY_*); NONE is a wait that timed out."
ErrorCode = enum.IntEnum("ErrorCode", g.ERRORS)
ErrorCode.__doc__ = "Values of `last_error` (DOOR_ERROR_*)."
ExitReason = enum.IntEnum("ExitReason", g.EXIT_REASONS)
ExitReason.__doc__ = "Why a session ended (EXIT_*); BY_DOOR is the door's own exit."

# name -> (result type, argument types)
_SIGNATURES = {
    "door_version": (_c.c_char_p, []),
    "door_error_text": (_c.c_char_p, [_c.c_int]),
    "door_parse_cmd_line": (None, [_c.c_int, _c.POINTER(_c.c_char_p)]),
    "door_use_standard_services": (None, []),
    "door_init": (None, []),
    "door_exit": (None, [_c.c_int, _c.c_bool]),
    "door_exit_reason": (_c.c_int, []),
    "door_exit_errorlevel": (_c.c_int, []),
    "door_print": (None, [_c.c_char_p]),
    "door_disp_str": (None, [_c.c_char_p]),
    "door_clr_scr": (None, []),
    "door_get_answer": (_c.c_char, [_c.c_char_p]),
    "door_input_str": (None, [_c.c_char_p, _c.c_int16, _c.c_uint8, _c.c_uint8]),
    "door_get_key_code": (_c.c_uint16, [_c.c_uint8]),
    "door_wait_key": (_c.c_uint16, [_c.c_uint32]),
    "door_send_file": (_c.c_bool, [_c.c_char_p]),
    "door_hotkey_menu": (_c.c_char, [_c.c_char_p, _c.c_char_p, _c.c_bool]),
    "door_log_write": (_c.c_bool, [_c.c_char_p]),
    "door_shared_open": (_c.c_int, [_c.c_char_p, _c.c_bool]),
    "door_shared_open_timed": (_c.c_int, [_c.c_char_p, _c.c_bool, _c.c_uint32]),
    "door_shared_read_at": (_c.c_long, [_c.c_int, _c.c_uint64, _c.c_void_p, _c.c_size_t]),
    "door_shared_write_at": (_c.c_long, [_c.c_int, _c.c_uint64, _c.c_char_p, _c.c_size_t]),
    "door_shared_size": (_c.c_int64, [_c.c_int]),
    "door_shared_truncate": (_c.c_bool, [_c.c_int, _c.c_uint64]),
    "door_shared_close": (None, [_c.c_int]),
}

_RTLD_DL_SYMENT = 1  # dladdr1: the symbol's ELF entry


class _DlInfo(ctypes.Structure):
    _fields_ = [("dli_fname", _c.c_char_p), ("dli_fbase", _c.c_void_p),
                ("dli_sname", _c.c_char_p), ("dli_saddr", _c.c_void_p)]


def _symbol_size(address):
    """The size the loaded library's symbol table gives the object at
    `address`, or None where the C library cannot tell (no dladdr1)."""
    dladdr1 = getattr(ctypes.CDLL(None), "dladdr1", None)
    if dladdr1 is None:
        return None
    dladdr1.argtypes = [_c.c_void_p, _c.POINTER(_DlInfo), _c.POINTER(_c.c_void_p), _c.c_int]
    info, entry = _DlInfo(), _c.c_void_p()
    if dladdr1(address, _c.byref(info), _c.byref(entry), _RTLD_DL_SYMENT) == 0 or not entry.value:
        return None
    if ctypes.sizeof(_c.c_void_p) == 8:  # Elf64_Sym: name, info, other, shndx, value, size
        return _c.c_uint64.from_address(entry.value + 16).value
    return _c.c_uint32.from_address(entry.value + 8).value  # Elf32_Sym: name, value, size, ...


def _version_tuple(text):
    try:
        return tuple(int(part) for part in text.split(".")[:3])
    except ValueError:
        return ()


def _load():
    path = os.environ.get("TESSALINE_LIBRARY") or g.SONAME
    try:
        lib = ctypes.CDLL(path, use_errno=True)
    except OSError as error:
        raise ImportError(f"tessaline: cannot load the kit's library {path}: {error}") from None
    for name, (result, arguments) in _SIGNATURES.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            raise ImportError(f"tessaline: {path} has no {name}: not the kit's library, or one "
                              f"older than {g.HEADER_VERSION}") from None
        function.restype = result
        function.argtypes = arguments
    version = lib.door_version().decode("ascii", "replace")
    have, want = _version_tuple(version), _version_tuple(g.HEADER_VERSION)
    if not have or have[0] != g.VERSION_MAJOR or have < want:
        raise ImportError(f"tessaline: {path} is version {version}; this module was made for "
                          f"{g.HEADER_VERSION} (a {g.VERSION_MAJOR}.x library of that version or later)")
    try:
        control = DoorControl.in_dll(lib, "door_control")
    except ValueError:
        raise ImportError(f"tessaline: {path} has no door_control") from None
    size = _symbol_size(ctypes.addressof(control))
    if size is not None and size != ctypes.sizeof(DoorControl):
        raise ImportError(f"tessaline: the control block of {path} has {size} bytes, the module's "
                          f"layout {ctypes.sizeof(DoorControl)}: they were built from different headers")
    return lib, control, version


lib, control, version = _load()


def error_text(code):
    """The kit's text for a DoorError code (door_error_text)."""
    return lib.door_error_text(int(code)).decode("cp437")


def encode(text):
    """A text for the kit: str in code page 437 ('?' for what it lacks), bytes as they are."""
    if isinstance(text, (bytes, bytearray)):
        return bytes(text)
    return str(text).encode("cp437", "replace")


def decode(raw):
    return raw.decode("cp437")


def set_text(field, value):
    """Stores a text in a fixed-size text field of the control block, cut to fit."""
    size = getattr(DoorControl, field).size
    setattr(control, field, encode(value)[:size - 1])


class Error(Exception):
    """A kit call that failed: `code` (an ErrorCode, the kit's `last_error`),
    `text` (door_error_text), `errno` (the system's reason, 0 when none),
    `call` (what was asked)."""

    def __init__(self, code, call, errno=0):
        try:
            code = ErrorCode(code)
        except ValueError:
            pass
        self.code = code
        self.text = error_text(code)
        self.errno = errno
        self.call = call
        message = f"{call}: {self.text}"
        if errno:
            message += f" ({os.strerror(errno)})"
        super().__init__(message)


class SessionEnded(SystemExit):
    """The session is over: the kit ended it (carrier lost, time or
    inactivity out, the sysop) or the door did. A SystemExit whose code is
    the errorlevel, so the program ends with it unless caught; `reason` is
    an ExitReason, `errorlevel` the number the BBS gets."""

    def __init__(self, reason, errorlevel):
        try:
            reason = ExitReason(reason)
        except ValueError:
            pass
        self.reason = reason
        self.errorlevel = errorlevel
        super().__init__(errorlevel)


class _Session:
    """The session's state: "idle" before a Door starts the kit, "live" while
    the call goes on, "ended" once the kit's before-exit hook ran (whoever
    ended the call: the kit does it from inside any key wait or output)."""

    def __init__(self):
        self.state = "idle"
        self._hook = ctypes.CFUNCTYPE(None)(self._ended)
        # A program that ends with its session still live ends it in the
        # kit's own exit handler, after Python has gone: the hook must not
        # call back into Python then.
        atexit.register(self._python_exits)

    def _ended(self):
        self.state = "ended"

    def _python_exits(self):
        control.before_exit_hook = None

    def begin(self):
        """Before door_init: door_exit returns to Python, and the hook tells."""
        control.exit_returns = True
        control.before_exit_hook = ctypes.cast(self._hook, _c.c_void_p).value
        self.state = "live"

    def require(self):
        """Before a call of the session: raises when there is none."""
        if self.state == "idle":
            raise RuntimeError("tessaline: no session: start a Door first")
        self.check()

    def check(self):
        """After a call: raises SessionEnded when the session is over."""
        if self.state == "ended":
            raise SessionEnded(lib.door_exit_reason(), lib.door_exit_errorlevel())


session = _Session()


def call_failed(call, default=ErrorCode.BAD_ARGUMENT, system=True):
    """The Error of the kit call that just failed, from `last_error` (and
    errno, for a call the system refused)."""
    return Error(control.last_error or default, call, ctypes.get_errno() if system else 0)
