#!/usr/bin/env python3
"""Writes the Python module's view of the kit from its public headers.

Run at build time, never at import:

    gen_bindings.py INCLUDE_DIR OUT_PY OUT_CHECK_CPP

- OUT_PY (tessaline/_generated.py): the headers' version, the library's
  SONAME, the control block's fields as ctypes types, and the values of the
  enums the module names (DoorKey, DoorError, ExitReason, FileLockResult).
- OUT_CHECK_CPP: static_asserts that the compiler puts every field where
  ctypes does and that each enum value is the header's, so a field the
  generator reads wrongly fails the build instead of a door.

The struct is read line by line: one declaration a line, of a C type the
generator knows, a pointer (texts and hooks are plain addresses), or an
array with numeric or #define'd sizes. Anything else stops the build with
the line named.
"""
import ctypes
import pathlib
import re
import sys

C_TYPES = {
    "char": "c_char", "bool": "c_bool", "int": "c_int", "size_t": "c_size_t",
    "int8_t": "c_int8", "uint8_t": "c_uint8", "int16_t": "c_int16", "uint16_t": "c_uint16",
    "int32_t": "c_int32", "uint32_t": "c_uint32", "int64_t": "c_int64", "uint64_t": "c_uint64",
}

# enum name in the headers -> (its header, the prefix its members drop in
# Python, the name of their table in _generated.py)
ENUMS = {
    "DoorKey": ("keys.h", "DOOR_KEY_", "KEYS"),
    "DoorError": ("control.h", "DOOR_ERROR_", "ERRORS"),
    "ExitReason": ("session.h", "EXIT_", "EXIT_REASONS"),
    "FileLockResult": ("shared_file.h", "FILE_LOCK_", "FILE_LOCK_RESULTS"),
}

FIELD = re.compile(r"^(?:const\s+)?(\w+)\s*(\*?)\s*(\w+)\s*((?:\[\s*\w+\s*\])*)\s*;$")


class HeaderError(Exception):
    pass


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def defines(text):
    """Integer #defines of a header: name -> value."""
    found = {}
    for name, value in re.findall(r"^#define\s+(\w+)\s+(-?(?:0x[0-9A-Fa-f]+|\d+))u?\s*$", text, re.M):
        found[name] = int(value, 0)
    return found


def pointer_typedefs(text):
    """Names of function-pointer typedefs (`typedef void (*DoorHook)(void);`)."""
    return set(re.findall(r"typedef[^;]*\(\s*\*\s*(\w+)\s*\)\s*\(", text))


def enum_members(text, name, header):
    match = re.search(r"typedef\s+enum\s+%s\s*\{(.*?)\}\s*%s\s*;" % (name, name), text, re.S)
    if not match:
        raise HeaderError(f"{header}: no enum {name}")
    members = []
    for entry in match.group(1).split(","):
        entry = entry.strip()
        if not entry:
            continue
        parts = re.fullmatch(r"(\w+)\s*=\s*(-?(?:0x[0-9A-Fa-f]+|\d+))", entry)
        if not parts:
            raise HeaderError(f"{header}: enum {name}: cannot read the member '{entry}'")
        members.append((parts.group(1), int(parts.group(2), 0)))
    return members


def control_fields(text, sizes, pointers):
    match = re.search(r"typedef\s+struct\s+DoorControl\s*\{(.*?)\n\}\s*DoorControl\s*;", text, re.S)
    if not match:
        raise HeaderError("control.h: no struct DoorControl")
    fields = []
    for line in match.group(1).splitlines():
        line = line.strip()
        if not line:
            continue
        parts = FIELD.match(line)
        if not parts:
            raise HeaderError(f"control.h: DoorControl: cannot read the line '{line}'")
        ctype, star, name, dims = parts.groups()
        if star or ctype in pointers:
            expr = "_c.c_void_p"
        elif ctype in C_TYPES:
            expr = "_c." + C_TYPES[ctype]
        else:
            raise HeaderError(f"control.h: DoorControl.{name} has the type {ctype}, unknown to the generator")
        counts = []
        for dim in re.findall(r"\[\s*(\w+)\s*\]", dims):
            if dim.isdigit():
                counts.append(int(dim))
            elif dim in sizes:
                counts.append(sizes[dim])
            else:
                raise HeaderError(f"control.h: DoorControl.{name}: the size {dim} is not a known #define")
        for count in reversed(counts):
            expr = f"({expr} * {count})"
        fields.append((name, expr))
    return fields


def python_source(version, major, fields, enums):
    out = [
        '"""The kit as its public headers describe it: written at build time by',
        'gen_bindings.py from <tessaline/*.h>; edit the headers, not this file."""',
        "import ctypes as _c",
        "",
        f"HEADER_VERSION = {version!r}",
        f"VERSION_MAJOR = {major}",
        f"SONAME = {'libtessaline.so.%d' % major!r}",
        "",
        "# DoorControl, field by field; pointers (texts, hooks) are plain addresses.",
        "CONTROL_FIELDS = [",
    ]
    out += [f"    ({name!r}, {expr})," for name, expr in fields]
    out.append("]")
    for enum, (header, prefix, table) in ENUMS.items():
        out += ["", f"# {enum} of <tessaline/{header}>, without the prefix {prefix}", f"{table} = {{"]
        out += [f"    {member[len(prefix):]!r}: {value:#06x}," if value >= 0 else
                f"    {member[len(prefix):]!r}: {value}," for member, value in enums[enum]]
        out.append("}")
    return "\n".join(out) + "\n"


def python_source_fields(fields):
    return "import ctypes as _c\nFIELDS = [\n" + "".join(f"    ({n!r}, {e}),\n" for n, e in fields) + "]\n"


def check_source(fields, enums):
    namespace = {}
    exec(compile(python_source_fields(fields), "<fields>", "exec"), namespace)
    layout = type("DoorControl", (ctypes.Structure,), {"_fields_": namespace["FIELDS"]})
    out = [
        "// Written at build time by python/gen_bindings.py: the Python module's",
        "// layout of the control block (as ctypes lays it out) and its enum values",
        "// against the compiler's. A mismatch fails the build.",
        "#include <cstddef>",
        "",
        "#include <tessaline/tessaline.h>",
        "",
        f'static_assert(sizeof(DoorControl) == {ctypes.sizeof(layout)}, "the Python layout of DoorControl has another size");',
    ]
    for name, _ in fields:
        offset = getattr(layout, name).offset
        out.append(f'static_assert(offsetof(DoorControl, {name}) == {offset}, "DoorControl.{name} is not at {offset}");')
    for enum in ENUMS:
        for member, value in enums[enum]:
            out.append(f'static_assert({member} == {value}, "{member} is not {value}");')
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 4:
        print("usage: gen_bindings.py INCLUDE_DIR OUT_PY OUT_CHECK_CPP", file=sys.stderr)
        return 2
    include = pathlib.Path(argv[1]) / "tessaline"
    try:
        texts = {p.name: strip_comments(p.read_text(encoding="ascii")) for p in include.glob("*.h")}
        version = re.search(r'#define\s+TESSALINE_VERSION_STRING\s+"([^"]+)"', texts["export.h"]).group(1)
        major = defines(texts["export.h"])["TESSALINE_VERSION_MAJOR"]
        control = texts["control.h"]
        fields = control_fields(control, defines(control), pointer_typedefs(control))
        enums = {name: enum_members(texts[header], name, header) for name, (header, _, _) in ENUMS.items()}
    except (HeaderError, KeyError, AttributeError, OSError) as error:
        print(f"gen_bindings: {error}", file=sys.stderr)
        return 1
    pathlib.Path(argv[2]).write_text(python_source(version, major, fields, enums), encoding="ascii")
    pathlib.Path(argv[3]).write_text(check_source(fields, enums), encoding="ascii")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
