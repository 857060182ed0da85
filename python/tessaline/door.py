"""A door's session: Door starts the kit from the command line and ends it
when its `with` block is left, and its methods are the common calls.

The kit may end the call from inside any call that waits or sends (carrier
lost, time or inactivity out, the sysop); the method then raises
SessionEnded, a SystemExit with the kit's errorlevel, so `finally` blocks
and other `with` blocks unwind and the program ends with that errorlevel
unless the door catches it.
"""
import ctypes
import sys
import traceback

from . import _kit
from ._kit import ExitReason, Key, SessionEnded, session

_U32_MAX = 0xFFFFFFFF


class KeyCode(int):
    """A whole key (door_get_key_code): a character 1-255, or an extended
    key (scan code in the high byte, 0 in the low one), or 0 when none came.
    Compares equal to its number and to the Key of the same code."""

    @property
    def is_extended(self):
        return self & 0xFF == 0 and self != 0

    @property
    def char(self):
        """The character in code page 437, "" for an extended key or none."""
        return bytes([self & 0xFF]).decode("cp437") if self & 0xFF else ""

    def __repr__(self):
        if self == 0:
            return "KeyCode(Key.NONE)"
        if not self.is_extended:
            return f"KeyCode({self.char!r})"
        try:
            return f"KeyCode(Key.{Key(self).name})"
        except ValueError:
            return f"KeyCode({int(self):#06x})"


def _byte(value, what):
    """A character bound of door_input_str: a one-character str or 0-255."""
    if isinstance(value, str):
        raw = _kit.encode(value)
        if len(raw) != 1:
            raise ValueError(f"{what} must be one character, not {value!r}")
        return raw[0]
    if not 0 <= int(value) <= 255:
        raise ValueError(f"{what} must be 0-255, not {value!r}")
    return int(value)


def _milliseconds(seconds):
    return max(0, min(_U32_MAX, int(round(seconds * 1000))))


class Door:
    """One caller's session.

        with tessaline.Door("Hello") as door:
            door.print("`bright white`Hello, ")
            ...

    Entering the block starts the kit from `argv` (sys.argv by default):
    the drop file, the configuration file, the log and the status line, as
    door_parse_cmd_line, door_use_standard_services and door_init do. A
    fatal start-up error (no drop file, a line that cannot be opened) and
    -HELP end the program there, as in any door.

    Leaving the block ends the session (the drop file written back, the
    log closed, the terminal given back) and the program, with
    `errorlevel` (0 unless set), hanging up first when `hangup` is set;
    sys.exit(n) inside the block ends it with n. An exception that leaves
    the block ends the session with the kit's errorlevel for an abnormal
    end (6), naming the exception in the log, and goes on to be printed.
    """

    def __init__(self, name="Door", version="", argv=None, standard_services=True):
        self.name = name
        self.version = version
        self.argv = list(sys.argv if argv is None else argv)
        self.standard_services = standard_services
        self.errorlevel = 0
        self.hangup = False
        self.control = _kit.control  # the control block, field by field (ctypes)
        self._started = False
        self._arguments = None

    # The session

    def start(self):
        """Starts the session (what entering the `with` block does)."""
        if self._started:
            raise RuntimeError("tessaline: this Door has started already")
        self._started = True
        _kit.set_text("program_name", self.name)
        if self.version:
            _kit.set_text("program_version", self.version)
        words = [arg if isinstance(arg, bytes) else str(arg).encode(sys.getfilesystemencoding(),
                                                                    "surrogateescape")
                 for arg in self.argv]
        vector = (ctypes.c_char_p * (len(words) + 1))(*words, None)
        self._arguments = (words, vector)  # the kit may keep pointers into them
        session.begin()
        _kit.lib.door_parse_cmd_line(len(words), vector)
        if self.standard_services:
            _kit.lib.door_use_standard_services()
        _kit.lib.door_init()
        session.check()
        return self

    def __enter__(self):
        if not self._started:
            self.start()
        return self

    def __exit__(self, kind, error, trace):
        if session.state != "live":
            return False  # ended already: SessionEnded (or what else came) goes on
        if kind is None:
            self.exit(self.errorlevel, self.hangup)
        if issubclass(kind, SystemExit):
            code = error.code
            self._end(code if isinstance(code, int) else (0 if code is None else 1))
            return False
        line = traceback.format_exception_only(kind, error)[-1].strip()
        _kit.lib.door_log_write(_kit.encode(f"Ended by {line}"[:200]))
        table = self.control.custom_errorlevels
        self._end(table[ExitReason.UNEXPECTED] if table[0] else 6)
        return False

    def exit(self, errorlevel=0, hangup=False):
        """Ends the session now with `errorlevel`, hanging up first when
        `hangup` is set: raises SessionEnded."""
        session.require()
        self._end(errorlevel, hangup)
        session.check()
        raise SessionEnded(ExitReason.BY_DOOR, int(errorlevel) & 0xFF)

    def _end(self, errorlevel, hangup=False):
        if session.state == "live":  # a call may have ended it meanwhile
            _kit.lib.door_exit(int(errorlevel), bool(hangup))

    @property
    def live(self):
        """True while the session goes on."""
        return self._started and session.state == "live"

    # The caller

    @property
    def user_name(self):
        return _kit.decode(self.control.user_name)

    @property
    def time_left(self):
        """Minutes the caller has left."""
        return self.control.time_left

    @property
    def node(self):
        return self.control.node

    # Output

    def _call(self, function, *arguments):
        session.require()
        result = function(*arguments)
        session.check()
        return result

    def print(self, text):
        """Sends a text with its colour names ("`bright red`") turned into
        colours, with no printf formatting (door_print)."""
        self._call(_kit.lib.door_print, _kit.encode(text))

    def write(self, text):
        """Sends a text as it stands, colour names and all (door_disp_str):
        for what callers typed."""
        self._call(_kit.lib.door_disp_str, _kit.encode(text))

    def clear(self):
        """Clears the caller's screen and the local window (door_clr_scr)."""
        self._call(_kit.lib.door_clr_scr)

    # Input

    def get_answer(self, keys):
        """Waits for one of the characters of `keys` (any case) and returns it
        as written there (door_get_answer)."""
        raw = _kit.encode(keys)
        if not raw:
            raise ValueError("get_answer needs at least one key")
        return _kit.decode(self._call(_kit.lib.door_get_answer, raw))

    def input(self, max_length, low=" ", high=255):
        """Reads a line of at most `max_length` characters from `low` to
        `high` (characters or 0-255), echoed, Backspace erasing, Enter
        ending it (door_input_str)."""
        if not 1 <= max_length <= 0x7FFF:
            raise ValueError(f"max_length must be 1-32767, not {max_length!r}")
        buffer = ctypes.create_string_buffer(max_length + 1)
        self._call(_kit.lib.door_input_str, buffer, max_length, _byte(low, "low"), _byte(high, "high"))
        return _kit.decode(buffer.value)

    def wait_key(self, timeout=None):
        """The next key as a KeyCode, waiting at most `timeout` seconds
        (None: until one comes); Key.NONE (0) when none came in time."""
        if timeout is None:
            code = self._call(_kit.lib.door_get_key_code, 1)
        else:
            code = self._call(_kit.lib.door_wait_key, _milliseconds(timeout))
        return KeyCode(code)

    # Display files and the log

    def send_file(self, name):
        """Sends a display file: a base name (the richest of .RIP, .AVT, .ANS,
        .ASC the caller takes) or a name with its extension. Raises Error
        (ErrorCode.NO_FILE) when there is none."""
        _kit.control.last_error = 0
        if not self._call(_kit.lib.door_send_file, _kit.encode(name)):
            raise _kit.call_failed(f"send_file {name!r}", _kit.ErrorCode.NO_FILE, system=False)

    def hotkey_menu(self, name, keys, wait=True):
        """Shows a display file as a menu and returns the hot key of `keys`
        pressed (while it was shown, or afterwards with `wait`); "" when no
        file exists (show a built-in menu then) or no key came."""
        key = self._call(_kit.lib.door_hotkey_menu, _kit.encode(name), _kit.encode(keys), bool(wait))
        return "" if key == b"\0" else _kit.decode(key)

    def log(self, text):
        """Writes one time-stamped line to the log; False when it could not
        be written (the sysop is told; the session goes on)."""
        return bool(self._call(_kit.lib.door_log_write, _kit.encode(text)))
