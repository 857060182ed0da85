// The results display.
#include "app/results.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/chooser.h"
#include "app/datafile.h"
#include "app/io.h"
#include "app/quib.h"
#include "app/vote.h"

// Truncated percentage of the votes in the total.
uint64_t results_percent(uint32_t votes, uint32_t total) {
    if (total == 0) return 0;
    // Widened before the multiplication: 50000000 votes times 100 is 5000000000, more than 32 bits
    // hold. 2 of 3 votes give 66, and votes above the total give more than 100.
    return static_cast<uint64_t>(votes) * 100u / total;
}

// Bar length for a percentage, at most 31.
int results_bar_length(uint64_t percent) {
    // Rounded down, so 50 percent gives 15, 4 percent gives 1 and 3 percent gives no bar at all.
    // The limit below matters for percentages over 100.
    uint64_t length = percent * RESULTS_BAR_MAX / 100u;
    return length > RESULTS_BAR_MAX ? RESULTS_BAR_MAX : static_cast<int>(length);
}

// English day and month names of the creation time line.
static const char* const day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The creation time in the 24-character form and a line feed.
void results_format_time(uint32_t calendar_seconds, char* out, size_t size) {
    time_t t = static_cast<time_t>(calendar_seconds);
    struct tm local {};
    // A time that cannot be converted prints from a zeroed struct, as "Sun Jan 00 00:00:00 1900".
    if (localtime_r(&t, &local) == nullptr) local = tm{};
    // Both numbers index the name tables, so anything outside them falls back to the first entry.
    int wday = local.tm_wday >= 0 && local.tm_wday < 7 ? local.tm_wday : 0;
    int mon = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
    snprintf(out, size, "%s %s %02d %02d:%02d:%02d %04d\n", day_names[wday], month_names[mon], local.tm_mday,
             local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
}

// Draws the result table of one question.
void show_results(const QuestionRecord* record) {
    io->clr_scr();
    uint32_t total = static_cast<uint32_t>(record->total_votes);
    // The stored total decides, not the sum of the votes; it is also what the percentages divide
    // by.
    if (total == 0) {
        io_printf("Nobody has voted on this question yet.\n\r");
        wait_for_enter();
        return;
    }
    io_printf("`bright red`");
    io_text(record->question, sizeof record->question);
    io_printf("\n\r");

    char when[32];
    results_format_time(static_cast<uint32_t>(record->created), when, sizeof when);
    io_printf("`dark red`Question created by ");
    io_text(record->creator, sizeof record->creator);
    // `when` already ends in a line feed, so the one here leaves an empty line above the table.
    io_printf(" on %s\n\r", when);

    io_printf("`bright green`Response                        Votes  Percent  Graph\n\r`dark green`");
    io->repeat(io_line_char(), 79);
    io_printf("\n\r");

    int count = record_answer_count(record);
    for (int i = 0; i < count; ++i) {
        uint32_t votes = static_cast<uint32_t>(record->votes[i]);
        uint64_t percent = results_percent(votes, total);
        // The answer cut or padded to 30 columns.
        char column[ANSWER_TEXT_MAX];
        size_t length = record_text_length(record->answers[i], sizeof record->answers[i]);
        // A field without a NUL measures 32, two more than `column` holds; uncut, it would also
        // make the padding length below wrap around to a huge number.
        if (length > ANSWER_TEXT_MAX) length = ANSWER_TEXT_MAX;
        memcpy(column, record->answers[i], length);
        memset(column + length, ' ', ANSWER_TEXT_MAX - length);
        io_printf("`dark green`");
        // `column` has no NUL, so its size goes along with it.
        io_stored(column, sizeof column);
        io_printf("  %-5" PRIu32 "  %3" PRIu64 "%%     `bright white`", votes, percent);
        int bar = results_bar_length(percent);
        if (bar > 0) io->repeat(io_bar_char(), static_cast<uint8_t>(bar));
        io_printf("\n\r");
    }

    io_printf("`dark green`");
    io->repeat(io_line_char(), 79);
    io_printf("\n\r");
    io_printf("`dark green`                         TOTAL: %" PRIu32 "\n\r\n\r", total);
    wait_for_enter();
}

// The R entry.
void view_results() {
    // Kept outside the loop and handed to the chooser by address, so the page outlasts each
    // display of results.
    int page = 0;
    for (;;) {
        // Read again on every round, so that votes the caller gave on another node meanwhile are
        // known before the list is drawn.
        vote_refresh_flags();
        int q = choose_question(quib.view_mode, "                                 View Results\n\r", &page);
        if (q < 0) return;
        QuestionRecord record;
        if (!read_question(q, &record)) return;
        show_results(&record);
    }
}
