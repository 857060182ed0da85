"""The module itself: what it checks when it is imported, the kit's errors
it raises, and SharedFile on real files (no session needed for those)."""
import ctypes
import errno
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import tessaline
from tessaline import _kit

from doorkit import SOURCE


def header_version():
    with open(os.path.join(SOURCE, "include", "tessaline", "export.h"), encoding="ascii") as f:
        return re.search(r'TESSALINE_VERSION_STRING "([^"]+)"', f.read()).group(1)


class Import(unittest.TestCase):
    def test_the_version_is_the_librarys_own(self):
        self.assertEqual(tessaline.__version__, header_version())

    # A library that is not the one the layout was made for is refused at
    # import, naming why, before any field is touched.
    def test_a_library_of_other_headers_is_refused(self):
        compiler = shutil.which("cc") or shutil.which("gcc")
        if compiler is None:
            self.skipTest("no C compiler to build stand-in libraries")
        size = ctypes.sizeof(_kit.DoorControl)
        major = int(header_version().split(".")[0])
        cases = [
            ("a control block of another size", header_version(), size + 8, True,
             f"the control block of {{library}} has {size + 8} bytes, the module's layout {size}"),
            ("another major version", f"{major + 1}.0.0", size, True, f"is version {major + 1}.0.0"),
            ("a call missing", header_version(), size, False, "{library} has no door_shared_close"),
        ]
        scratch = tempfile.mkdtemp(prefix="tessaline-python-lib-")
        self.addCleanup(shutil.rmtree, scratch, True)
        for name, version, block, complete, message in cases:
            with self.subTest(name):
                source = os.path.join(scratch, "stand_in.c")
                library = os.path.join(scratch, f"lib{len(os.listdir(scratch))}.so")
                calls = [n for n in _kit._SIGNATURES if n != "door_version"]
                if not complete:
                    calls.remove("door_shared_close")
                with open(source, "w") as f:
                    f.write(f"unsigned char door_control[{block}];\n")
                    f.write(f'const char* door_version(void) {{ return "{version}"; }}\n')
                    f.writelines(f"void {call}(void) {{}}\n" for call in calls)
                env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
                subprocess.run([compiler, "-shared", "-fPIC", "-o", library, source], check=True, env=env)
                env = dict(os.environ, TESSALINE_LIBRARY=library)
                result = subprocess.run([sys.executable, "-c", "import tessaline"], env=env,
                                        capture_output=True, text=True)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("ImportError", result.stderr)
                self.assertIn(message.format(library=library), result.stderr)

    def test_a_missing_library_is_an_import_error(self):
        env = dict(os.environ, TESSALINE_LIBRARY="/nonexistent/libtessaline.so.7")
        result = subprocess.run([sys.executable, "-c", "import tessaline"], env=env,
                                capture_output=True, text=True)
        self.assertIn("ImportError: tessaline: cannot load the kit's library /nonexistent/libtessaline.so.7",
                      result.stderr)


class SharedFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tessaline-python-shared-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.path = os.path.join(self.dir, "WALL.DAT")

    # Each refusal carries the kit's code, its text and the system's errno.
    def test_refusals_carry_the_kits_error(self):
        os.mkdir(os.path.join(self.dir, "folder"))
        os.symlink(self.path, os.path.join(self.dir, "link"))
        held = tessaline.SharedFile(self.path, create=True)
        self.addCleanup(held.close)
        cases = [
            ("missing", os.path.join(self.dir, "none"), tessaline.ErrorCode.NO_FILE, errno.ENOENT,
             "the file does not exist"),
            ("held by another open", self.path, tessaline.ErrorCode.FILE_BUSY, None, "another node holds"),
            ("a folder", os.path.join(self.dir, "folder"), tessaline.ErrorCode.FILE_ACCESS, errno.EISDIR, None),
            ("a symbolic link", os.path.join(self.dir, "link"), tessaline.ErrorCode.FILE_ACCESS, errno.ELOOP, None),
        ]
        for name, path, code, number, text in cases:
            with self.subTest(name):
                with self.assertRaises(tessaline.Error) as caught:
                    tessaline.SharedFile(path)
                self.assertEqual(caught.exception.code, code)
                self.assertEqual(caught.exception.text, tessaline.error_text(code))
                if number is not None:
                    self.assertEqual(caught.exception.errno, number)
                if text is not None:
                    self.assertIn(text, str(caught.exception))

    # Written and read back at offsets, cut back, and let go when the block
    # ends (another open then gets it), also when the block raises.
    def test_the_block_holds_the_file(self):
        with tessaline.SharedFile(self.path, create=True) as wall:
            wall.write(0, b"Jane")
            wall.write(10, b"Bob")
            self.assertEqual(wall.size(), 13)
            self.assertEqual(wall.read(0, 100), b"Jane\0\0\0\0\0\0Bob")
            wall.truncate(4)
            self.assertEqual(wall.read(0, 100), b"Jane")
        with self.assertRaises(KeyError):
            with tessaline.SharedFile(self.path) as wall:
                raise KeyError("the door's own")
        self.assertTrue(wall.closed)
        with self.assertRaises(ValueError):
            wall.read(0, 4)
        with tessaline.SharedFile(self.path) as again:
            self.assertEqual(again.read(0, 4), b"Jane")

    def test_a_wait_needs_a_session(self):
        with self.assertRaises(RuntimeError):
            tessaline.SharedFile(self.path, create=True, wait=1)


if __name__ == "__main__":
    unittest.main()
