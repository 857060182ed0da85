// The results display: a question's answers with their votes, percentages
// and bars, and the R entry of the main menu.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/records.h"

constexpr int RESULTS_BAR_MAX = 31;  // a full bar

// The R entry: pick questions with the chooser and show their results.
void view_results();
// Draws the result table of one question, then waits for Enter.
void show_results(const QuestionRecord* record);
// Percentage of `votes` in `total` (truncated; 0 when total is 0).
uint64_t results_percent(uint32_t votes, uint32_t total);
// Bar length for a percentage, never more than 31.
int results_bar_length(uint64_t percent);
// Writes the creation time as local time in the 24-character form
// "Thu Sep 06 01:03:52 1973" and a line feed into out (26 bytes or more).
void results_format_time(uint32_t calendar_seconds, char* out, size_t size);
