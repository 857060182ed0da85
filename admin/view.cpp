// The list and show views.
#include "admin/view.h"

#include <cstdio>

#include "admin/text.h"
#include "app/results.h"
#include "kit/platform/cp437.h"
#include "kit/tessaline.h"

// The CP437 line or bar character for the terminal: its glyph in UTF-8,
// `ascii` otherwise.
static std::string glyph(uint8_t ch, char ascii, bool utf8) {
    if (!utf8) return std::string(1, ascii);
    // A CP437 glyph takes at most three bytes in UTF-8. The returned count sets the string's
    // length, so no NUL is needed.
    char out[3];
    int n = cp437_glyph_utf8(ch, out);
    return std::string(out, static_cast<size_t>(n));
}

// `s` repeated `n` times.
static std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// `s` padded with blanks to `width` characters.
static std::string pad(const std::string& s, size_t width) {
    // The width is counted in characters, not bytes: an accented letter takes two bytes in UTF-8
    // but one column. Text already wider than the column is returned whole, not cut.
    size_t have = admin_utf8_width(s);
    return have >= width ? s : s + std::string(width - have, ' ');
}

// The list, a heading line first.
std::string view_list(const AdminData& data, bool utf8) {
    int count = admin_question_count(data);
    if (count > MAX_QUESTIONS) count = MAX_QUESTIONS;
    if (count == 0) return "There are no questions.\n";
    std::string out = "  #  Votes  Answers  Created           Creator               Question\n";
    for (int q = 0; q < count; ++q) {
        QuestionRecord r = admin_question(data, q);
        // The widths here must match the heading: 3 + 1 + 6 + 2 + 7 + 2 = 21 columns, which is
        // where "Created" starts.
        char figures[48];
        snprintf(figures, sizeof figures, "%3d %6ld  %7d  ", q + 1, static_cast<long>(r.total_votes),
                 record_answer_count(&r));
        out += figures + admin_local_time(r.created) + "  " +
               pad(admin_text_terminal(r.creator, sizeof r.creator, utf8), 20) + "  " +
               admin_text_terminal(r.question, sizeof r.question, utf8) + "\n";
    }
    return out;
}

// The question, its answers with bars, and the total.
std::string view_show(const AdminData& data, int index, bool utf8) {
    // The index counts from 0, so index 0 is shown as question 1.
    QuestionRecord r = admin_question(data, index);
    std::string out = "Question " + std::to_string(index + 1) + ": " +
                      admin_text_terminal(r.question, sizeof r.question, utf8) + "\n";
    out += "Created by " + admin_text_terminal(r.creator, sizeof r.creator, utf8) + " on " +
           admin_local_time(r.created) + "; voters " + (r.add_allowed ? "may" : "may not") + " add answers\n";
    std::string rule = repeat(glyph(0xC4, '-', utf8), 79) + "\n";
    out += rule;
    uint32_t total = static_cast<uint32_t>(r.total_votes);
    int count = record_answer_count(&r);
    std::string bar = glyph(0xDB, '#', utf8);
    for (int i = 0; i < count; ++i) {
        uint32_t votes = static_cast<uint32_t>(r.votes[i]);
        // A negative count or total would become a huge number in the unsigned casts (-1 turns
        // into 4294967295), so such a record shows 0 percent instead.
        uint64_t percent = r.votes[i] < 0 || r.total_votes <= 0 ? 0 : results_percent(votes, total);
        char figures[48];
        // The printed figure stops at 999 to keep the column three digits wide; the bar's length
        // is worked out from the uncapped percentage.
        snprintf(figures, sizeof figures, "  %6ld  %3u%%  ", static_cast<long>(r.votes[i]),
                 static_cast<unsigned>(percent > 999 ? 999 : percent));
        // The extra blank before 1 to 9 lines them up with 10 and above.
        out += (i + 1 < 10 ? " " : "") + std::to_string(i + 1) + ". " +
               pad(admin_text_terminal(r.answers[i], sizeof r.answers[i], utf8), ANSWER_TEXT_MAX) + figures +
               repeat(bar, results_bar_length(percent)) + "\n";
    }
    out += rule;
    // This is the total stored in the record, not a sum of the answers above, so the two can
    // differ in a damaged record.
    out += "Total: " + admin_count(r.total_votes, "vote", "votes") + "\n";
    return out;
}
