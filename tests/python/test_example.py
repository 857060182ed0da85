"""The 20-line example door (examples/python/hello.py) on the module, run
over a socket pair with a real BBS's DOOR.SYS, as a BBS runs it."""
import unittest

from doorkit import EXAMPLE, Node, SocketDoor, python_door


class ExampleDoor(unittest.TestCase):
    def setUp(self):
        self.node = Node("LogFileName HELLO.LOG\r\n")
        self.addCleanup(self.node.remove)

    def start(self):
        door = SocketDoor(python_door(EXAMPLE), self.node)
        self.addCleanup(door.close)
        self.assertTrue(door.wait_for("You have 20 seconds."), door.text + door.stderr)
        return door

    # The caller's escape bytes and a key that is no colour change nothing;
    # G picks green, and the door goes back to the BBS with errorlevel 0,
    # DOOR.SYS written back and the choice in the log.
    def test_the_caller_picks_a_colour(self):
        door = self.start()
        self.assertIn("Hello from Python, Jane", door.text)
        self.assertIn("You have 45 minutes left.", door.text)
        door.send("\x1b[6~xg")
        self.assertTrue(door.wait_for("a fine choice"), door.text + door.stderr)
        self.assertEqual(door.finish(), 0, door.stderr)
        self.assertNotIn("Blue", door.text.split("seconds.")[-1])
        log = self.node.read("HELLO.LOG")
        self.assertIn("entering door", log)
        self.assertIn("Chose G", log)
        self.assertIn("errorlevel 0", log)

    # A caller who hangs up in the key wait ends the door with the kit's
    # errorlevel for a lost carrier.
    def test_a_hang_up_ends_the_door_with_errorlevel_1(self):
        door = self.start()
        door.hang_up()
        self.assertEqual(door.finish(), 1, door.stderr)
        self.assertIn("Carrier lost", self.node.read("HELLO.LOG"))
        self.assertNotIn("Traceback", door.stderr)


if __name__ == "__main__":
    unittest.main()
