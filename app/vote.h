// Voting on a question: the V entry of the main menu.
#pragma once

#include "app/records.h"

// The V entry: choose an unanswered question, vote (or add an answer and
// vote for it), see the results, and choose again.
void vote_on_question();
// Reads a reply as a decimal number: leading blanks allowed, reading stops
// at the first non-digit, no digits gives 0.
int vote_reply_number(const char* reply);
