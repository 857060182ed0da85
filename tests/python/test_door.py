"""Door's calls and the ways a session ends, each in a small door script run
over a socket pair: the errorlevel the BBS gets, what the log says, and
that DOOR.SYS is written back whatever ended the call."""
import textwrap
import unittest

from doorkit import Node, SocketDoor, python_door

PROLOGUE = "import sys, tessaline\n"


class DoorScripts(unittest.TestCase):
    def setUp(self):
        self.node = Node()
        self.addCleanup(self.node.remove)

    def run_door(self, body, keys="", wait_for="ready"):
        self.node.write("door.py", PROLOGUE + textwrap.dedent(body))
        door = SocketDoor(python_door(self.node.file("door.py")), self.node)
        self.addCleanup(door.close)
        self.assertTrue(door.wait_for(wait_for), door.text + door.stderr)
        if keys:
            door.send(keys)
        return door

    def assert_written_back(self):
        # DOOR.SYS goes back through a new file renamed over it: the sample
        # had CR LF lines, the write-back keeps them.
        self.assertIn("JANE", self.node.read("DOOR.SYS").upper())

    # Each way out of the block, and what the BBS and the log get.
    def test_each_end_of_the_session(self):
        cases = [
            ("exit", "door.exit(3)", 3, "errorlevel 3"),
            ("sys.exit", "sys.exit(4)", 4, "errorlevel 4"),
            ("errorlevel set", "door.errorlevel = 5", 5, "errorlevel 5"),
            ("block ends", "pass", 0, "errorlevel 0"),
            ("exception", "raise ValueError('boom')", 1, "Ended by ValueError: boom"),
        ]
        for name, statement, status, logged in cases:
            with self.subTest(name):
                self.node.write("DOOR.LOG", "")
                door = self.run_door(f"""
                    with tessaline.Door("Scripted") as door:
                        door.print("ready\\r\\n")
                        {statement}
                    print("after the block", file=sys.stderr)
                    """)
                self.assertEqual(door.finish(), status, door.stderr)
                log = self.node.read("DOOR.LOG")
                self.assertIn(logged, log)
                self.assertNotIn("after the block", door.stderr)  # the session's end is the program's
                if name == "exception":
                    self.assertIn("errorlevel 6", log)  # the kit's number for an abnormal end
                    self.assertIn("ValueError: boom", door.stderr)  # printed as Python prints it
                else:
                    self.assertNotIn("Traceback", door.stderr)
                self.assert_written_back()

    # A program that ends with its session still open (no with block): the
    # kit's exit handler ends it without calling back into a finished
    # Python, and the program keeps its own status.
    def test_a_program_that_never_ends_its_session(self):
        for status in (0, 7):
            with self.subTest(status):
                self.node.write("DOOR.LOG", "")
                door = self.run_door(f"""
                    door = tessaline.Door("Scripted").start()
                    door.print("ready\\r\\n")
                    sys.exit({status})
                    """)
                self.assertEqual(door.finish(), status, door.stderr)
                log = self.node.read("DOOR.LOG")
                self.assertIn("Exiting door", log)
                self.assertNotIn("signal", log)
                self.assert_written_back()

    # A hang-up in a key wait raises SessionEnded: `finally` blocks run, and
    # the program ends with errorlevel 1 (carrier lost).
    def test_a_hang_up_unwinds_the_door(self):
        door = self.run_door("""
            with tessaline.Door("Scripted") as door:
                try:
                    door.print("ready\\r\\n")
                    door.wait_key()
                finally:
                    open("unwound", "w").write("yes")
            """)
        door.hang_up()
        self.assertEqual(door.finish(), 1, door.stderr)
        self.assertEqual(self.node.read("unwound"), "yes")
        self.assertIn("Carrier lost", self.node.read("DOOR.LOG"))
        self.assert_written_back()

    # Line input with Backspace, a hot-key answer given back as written in
    # the set, a key code, raw text kept raw, a display file cut at its
    # Ctrl-Z, and a missing one raising the kit's error text.
    def test_input_answers_keys_and_display_files(self):
        self.node.write("WELCOME.ASC", "Welcome to the file\r\n\x1aSAUCE")
        door = self.run_door("""
            with tessaline.Door("Scripted") as door:
                door.print("ready\\r\\n")
                line = door.input(5)
                answer = door.get_answer("yN")
                key = door.wait_key(10)
                door.write(f"[{line}][{answer}][{key!r}][`red`]\\r\\n")
                door.send_file("WELCOME")
                try:
                    door.send_file("MISSING")
                except tessaline.Error as error:
                    door.print(f"{error.code.name}: {error.text}\\r\\n")
                door.print("done")
            """, keys="abc\b\bXYZW\rqnZ")
        self.assertTrue(door.wait_for("done"), door.text + door.stderr)
        self.assertIn("[aXYZW][N][KeyCode('Z')][`red`]", door.text)
        self.assertIn("Welcome to the file", door.text)
        self.assertNotIn("SAUCE", door.text)
        self.assertIn("NO_FILE: the file does not exist", door.text)
        self.assertEqual(door.finish(), 0, door.stderr)


if __name__ == "__main__":
    unittest.main()
