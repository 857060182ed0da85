// The question chooser: a paged list of the questions that pass a filter,
// 17 a page, picked with one key.
#pragma once

// Filter bits of choose_question.
constexpr int CHOOSE_VOTED = 1;      // questions the caller has voted on
constexpr int CHOOSE_NOT_VOTED = 2;  // questions the caller has not voted on
constexpr int CHOOSER_PAGE_SIZE = 17;

// Lets the caller pick a question; returns its number (0..199), or -1 when
// he quits or none qualifies. `page` is the index of the first entry shown,
// kept by the caller between calls; it is stored when a question is chosen.
int choose_question(int filter, const char* title, int* page);
