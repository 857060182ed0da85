#!/usr/bin/env python3
"""Hello in Python: a door that loads the kit's shared library with ctypes.

It greets the caller by name, tells the time left and lets him choose a
colour within twenty seconds. The kit's door_exit returns (exit_returns),
so the script ends the normal Python way, with the errorlevel the kit chose.

The library is $TESSALINE_LIBRARY, else libtessaline.so.7 as the system's
loader finds it. The control block's layout is read from the installed
<tessaline/control.h> ($TESSALINE_INCLUDE, else the include folder beside
the library's lib folder), so every field is reachable by name.
"""
import ctypes
import ctypes.util
import os
import re
import sys

SONAME = "libtessaline.so.7"

# C types of the control block's fields; every pointer (texts, hooks) is a
# plain address.
C_TYPES = {
    "char": ctypes.c_char, "bool": ctypes.c_bool,
    "uint8_t": ctypes.c_uint8, "int16_t": ctypes.c_int16, "uint16_t": ctypes.c_uint16,
    "int32_t": ctypes.c_int32, "uint32_t": ctypes.c_uint32, "int64_t": ctypes.c_int64,
}


def load_library():
    path = os.environ.get("TESSALINE_LIBRARY") or ctypes.util.find_library("tessaline") or SONAME
    return ctypes.CDLL(path), os.path.realpath(path) if os.path.isabs(path) else None


def control_block_type(header):
    """The DoorControl record as a ctypes Structure, field by field from the header."""
    with open(header, encoding="ascii") as f:
        text = f.read()
    sizes = dict(re.findall(r"^#define (\w+) (\d+)$", text, re.M))
    body = re.search(r"typedef struct DoorControl \{(.*?)\n\} DoorControl;", text, re.S).group(1)
    fields = []
    for ctype, pointer, name, dims in re.findall(
            r"^\s*(?:const\s+)?(\w+)\s*(\*?)\s*(\w+)((?:\[\w+\])*);", body, re.M):
        field = ctypes.c_void_p if pointer or ctype not in C_TYPES else C_TYPES[ctype]
        for dim in reversed(re.findall(r"\[(\w+)\]", dims)):
            field = field * int(sizes.get(dim, dim))
        fields.append((name, field))
    return type("DoorControl", (ctypes.Structure,), {"_fields_": fields})


def find_header(library_path):
    folder = os.environ.get("TESSALINE_INCLUDE")
    if not folder and library_path:
        folder = os.path.join(os.path.dirname(os.path.dirname(library_path)), "include")
    return os.path.join(folder or "/usr/include", "tessaline", "control.h")


def main():
    kit, library_path = load_library()
    dc = control_block_type(find_header(library_path)).in_dll(kit, "door_control")
    kit.door_printf.argtypes = [ctypes.c_char_p]
    kit.door_disp_str.argtypes = [ctypes.c_char_p]
    kit.door_wait_key.argtypes = [ctypes.c_uint32]
    kit.door_wait_key.restype = ctypes.c_uint16
    kit.door_exit.argtypes = [ctypes.c_int, ctypes.c_bool]
    kit.door_parse_cmd_line.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_char_p)]

    dc.program_name = b"Hello-Python"
    dc.exit_returns = True  # door_exit returns: Python ends the program itself
    args = [a.encode() for a in sys.argv]
    kit.door_parse_cmd_line(len(args), (ctypes.c_char_p * len(args))(*args))
    kit.door_use_standard_services()
    kit.door_init()

    kit.door_printf(b"`bright white`Hello from Python, ")
    kit.door_disp_str(dc.user_name)  # the caller's own text: sent as it stands
    kit.door_printf(f"!\r\n`cyan`You have {dc.time_left} minutes left.\r\n".encode())
    kit.door_printf(b"`grey`Your colour: (R)ed, (G)reen or (B)lue? You have 20 seconds. ")
    colours = {"R": b"`bright red`Red", "G": b"`bright green`Green", "B": b"`bright blue`Blue"}
    choice = None
    while choice is None and kit.door_exit_errorlevel() < 0:
        key = kit.door_wait_key(20000)
        if key == 0:
            break  # too slow, or the call ended during the wait
        if key < 0x100 and chr(key).upper() in colours:  # an extended key (> 0xFF) is no answer
            choice = chr(key).upper()
    if kit.door_exit_errorlevel() < 0:  # the call goes on
        if choice:
            kit.door_printf(b"\r\n" + colours[choice] + b"`grey`, a fine choice.\r\n")
        kit.door_exit(0, False)
    print(f"hello.py: the call ended (reason {kit.door_exit_reason()}, "
          f"errorlevel {kit.door_exit_errorlevel()})", file=sys.stderr)
    return kit.door_exit_errorlevel()


if __name__ == "__main__":
    sys.exit(main())
