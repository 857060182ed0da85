// The door's part of a dry run (-CHECK): its data files and a change to
// them left unfinished, looked at without being opened.
#pragma once

// The check hook: QUIB.QST and QUIB.USR (whole records, readable and
// writable, or whether they can be made) and the change file QUIB.CHG
// (what a start would do about it).
void quib_check();
