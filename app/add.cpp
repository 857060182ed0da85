// Adding a question.
#include "app/add.h"

#include <cstdio>
#include <cstring>

#include "app/datafile.h"
#include "app/io.h"
#include "app/journal.h"
#include "app/quib.h"
#include <tessaline/tessaline.h>

// The A entry: type, confirm and append a new question.
void add_question() {
    io->clr_scr();
    io_printf("`bright red`                                Add A Question\n\r");
    io_printf("`dark red`");
    io->repeat(io_line_char(), 79);
    io_printf("\n\r\n\r");

    // The record starts zero-filled, and the copies below write only the typed characters, so
    // unused answers stay blank.
    QuestionRecord record{};
    io_printf("`bright green`Enter Your Question (blank line cancels)\n\r");
    io_printf("`dark green`[----------------------------------------------------------------------]\n\r ");
    char question[QUESTION_TEXT_MAX + 1] = {};
    io->input_str(question, QUESTION_TEXT_MAX, ' ', 0xFF);
    // Nothing is opened or written before the caller agrees to save, so every return up to there
    // leaves the file untouched.
    if (question[0] == '\0') return;
    memcpy(record.question, question, strnlen(question, QUESTION_TEXT_MAX));

    io_printf("\n\r`bright green`Enter Possible Answers (blank line when done)\n\r");
    io_printf("`dark green`   [------------------------------]\n\r");
    for (int number = 1; number <= MAX_ANSWERS; ++number) {
        io_printf("`bright green`%2d: `dark green`", number);
        char answer[ANSWER_TEXT_MAX + 1] = {};
        io->input_str(answer, ANSWER_TEXT_MAX, ' ', 0xFF);
        if (answer[0] == '\0') break;
        // answer_count is both the number of answers so far and the next free index, so the
        // answers lie without gaps from 0.
        memcpy(record.answers[record.answer_count], answer, strnlen(answer, ANSWER_TEXT_MAX));
        record.votes[record.answer_count] = 0;
        ++record.answer_count;
    }
    if (record.answer_count == 0) return;

    io_printf("\n\r`bright green`Should voters be able to add their own options? (Y/N) `dark green`");
    if (io->get_answer("YN") == 'Y') {
        io_printf("Yes\n\r\n\r");
        record.add_allowed = 1;
    } else {
        io_printf("No\n\r\n\r");
        record.add_allowed = 0;
    }
    io_printf("`bright green`Do you wish to save this new question? (Y/N) `dark green`");
    if (io->get_answer("YN") == 'N') return;

    record.total_votes = 0;
    memcpy(record.creator, door_control.user_name, strnlen(door_control.user_name, NAME_SIZE - 1));
    // The time is kept as unsigned 32-bit seconds in a signed field: 2147483648 is stored as
    // -2147483648, and admin/text.cpp turns it back the same way.
    record.created = static_cast<int32_t>(static_cast<uint32_t>(io->now()));

    // The file is taken only after the last prompt, so other nodes never wait while a caller
    // types.
    ExclusiveFile file;
    if (!open_exclusive(QUESTION_FILE, "a+b", &file)) {
        io_printf("Unable to access the question file.\n\r");
        wait_for_enter();
        return;
    }
    // The count is also the new record's index, so it must be taken under the same hold as the
    // write, or two nodes could pick the same place. Only whole records count: after five and a
    // torn sixth, the new one goes to index 5, over the torn bytes.
    int64_t count = datafile_record_count(&file, QUESTION_RECORD_SIZE);
    if (count >= MAX_QUESTIONS) {
        close_exclusive(&file);
        io_printf("Cannot add another question, Quib is limited to %d questions.\n\r", MAX_QUESTIONS);
        wait_for_enter();
        return;
    }
    uint8_t bytes[QUESTION_RECORD_SIZE];
    record_question_encode(&record, bytes);
    // With SyncVotes, on the disk before the sysop's log says it was added.
    if (!datafile_write_record(&file, count, bytes, sizeof bytes) ||
        (journal_durable() && !door_shared_sync(file.handle))) {
        close_exclusive(&file);
        io_printf("Unable to write to question file.\n\r");
        wait_for_enter();
        return;
    }
    // The file is let go before the log is written, which keeps the hold short.
    close_exclusive(&file);
    char line[32 + QUESTION_TEXT_MAX];
    snprintf(line, sizeof line, "User adding questions: %s", question);
    io->log_write(line);
}
