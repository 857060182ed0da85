// Adding a question: the A entry of the main menu.
#pragma once

// The A entry: the caller types a question and up to 15 answers, chooses
// whether voters may add answers, and saves it at the end of "QUIB.QST".
void add_question();
