#!/usr/bin/python3
"""Hello in Python: greets the caller, tells the time left and lets him pick
a colour; a key must come within twenty seconds."""
import tessaline

COLOURS = {"R": "`bright red`Red", "G": "`bright green`Green", "B": "`bright blue`Blue"}

with tessaline.Door("Hello-Python") as door:
    door.print("`bright white`Hello from Python, ")
    door.write(door.user_name)  # the caller's own text: sent as it stands
    door.print(f"!\r\n`cyan`You have {door.time_left} minutes left.\r\n")
    door.print("`grey`Your colour: (R)ed, (G)reen or (B)lue? You have 20 seconds. ")
    while True:
        key = door.wait_key(20)
        if key == tessaline.Key.NONE:
            break  # too slow: back to the BBS all the same
        if key.char.upper() in COLOURS:  # an extended key has no character
            door.print(f"\r\n{COLOURS[key.char.upper()]}`grey`, a fine choice.\r\n")
            door.log(f"Chose {key.char.upper()}")
            break
