// The question chooser.
#include "app/chooser.h"

#include <cctype>
#include <cstring>

#include "app/datafile.h"
#include "app/io.h"
#include "app/quib.h"
#include <tessaline/tessaline.h>

// One question that passed the filter.
struct ChooserEntry {
    char text[QUESTION_TEXT_SIZE];
    int number;
};

// The list of one call of the chooser.
struct ChooserList {
    ChooserEntry entries[MAX_QUESTIONS];
    int count;
};

// Question records read by one call while the list is built.
constexpr int CHOOSER_BLOCK_RECORDS = 50;

// The block of question records being read.
static struct ChooserRead {
    uint8_t block[CHOOSER_BLOCK_RECORDS * QUESTION_RECORD_SIZE];
} chooser_read;

// Reads the question file into the list; false when it cannot be opened.
// The file is read in blocks of whole records; a read that comes back
// short ends the list where the whole records end.
static bool build_list(int filter, ChooserList& chooser) {
    chooser.count = 0;
    ExclusiveFile file;
    if (!open_exclusive(QUESTION_FILE, "r+b", &file)) return false;
    int64_t records = datafile_record_count(&file, QUESTION_RECORD_SIZE);
    if (records > MAX_QUESTIONS) records = MAX_QUESTIONS;
    for (int first = 0; first < records; first += CHOOSER_BLOCK_RECORDS) {
        const int wanted = records - first < CHOOSER_BLOCK_RECORDS ? static_cast<int>(records - first)
                                                                   : CHOOSER_BLOCK_RECORDS;
        long n = door_shared_read_at(file.handle, static_cast<uint64_t>(first) * QUESTION_RECORD_SIZE,
                                     chooser_read.block, static_cast<size_t>(wanted) * QUESTION_RECORD_SIZE);
        const int whole = n > 0 ? static_cast<int>(n / static_cast<long>(QUESTION_RECORD_SIZE)) : 0;
        for (int i = 0; i < whole; ++i) {
            const int q = first + i;
            bool voted = quib.voter.voted[q] != 0;
            if (!((voted && (filter & CHOOSE_VOTED)) || (!voted && (filter & CHOOSE_NOT_VOTED)))) continue;
            ChooserEntry* entry = &chooser.entries[chooser.count++];
            memcpy(entry->text, chooser_read.block + static_cast<size_t>(i) * QUESTION_RECORD_SIZE,
                   sizeof entry->text);
            entry->number = q;
        }
        if (whole < wanted) break;
    }
    close_exclusive(&file);
    return true;
}

// Shows one page of the list, starting at entry `page`.
static void show_page(const ChooserList& chooser, const char* title, int page) {
    io->clr_scr();
    io_printf("`bright red`");
    io_printf("%s", title);
    io_printf("`dark red`");
    io->repeat(io_line_char(), 79);
    io_printf("\n\r");
    for (int line = 0; line < CHOOSER_PAGE_SIZE && page + line < chooser.count; ++line) {
        char label = static_cast<char>(line < 9 ? '1' + line : 'A' + (line - 9));
        io_printf("`bright green`%c.`dark green`", label);
        io_printf(" ");
        io_text(chooser.entries[page + line].text, sizeof chooser.entries[page + line].text);
        io_printf("\n\r");
    }
    io_printf("\n\r`bright white`[Page %d]  Choose a question or", page / CHOOSER_PAGE_SIZE + 1);
    if (chooser.count - CHOOSER_PAGE_SIZE > page) io_printf(" [N]ext page,");
    if (page > 0) io_printf(" [P]revious page,");
    io_printf(" [Q]uit.\n\r");
}

// The list line a selection key stands for, or -1.
static int key_line(char key) {
    if (key >= '1' && key <= '9') return key - '1';
    if (key >= 'A' && key <= 'H') return 9 + (key - 'A');
    return -1;
}

// Lets the caller pick a question from the filtered, paged list.
int choose_question(int filter, const char* title, int* page_position) {
    ChooserList chooser;
    if (!build_list(filter, chooser)) {
        // Held past the wait, unreachable or stale: the file may well hold
        // questions, so the caller is told it could not be read.
        io_printf("\n\rUnable to access the question file.\n\r");
        wait_for_enter();
        return -1;
    }
    if (chooser.count == 0) {
        if ((filter & CHOOSE_VOTED) && (filter & CHOOSE_NOT_VOTED))
            io_printf("\n\rThere are no questions.\n\r");
        else if (filter & CHOOSE_VOTED)
            io_printf("\n\rThere are no questions that you have voted on.\n\r");
        else
            io_printf("\n\rYou have voted on all the questions.\n\r");
        wait_for_enter();
        return -1;
    }
    int page = *page_position;
    if (page < 0 || page % CHOOSER_PAGE_SIZE != 0) page = 0;
    while (page >= chooser.count) page -= CHOOSER_PAGE_SIZE;
    show_page(chooser, title, page);
    for (;;) {
        char key = static_cast<char>(toupper(static_cast<unsigned char>(io->get_key(true))));
        if (key == 'Q') return -1;
        if (key == 'P') {
            if (page > 0) {
                page -= CHOOSER_PAGE_SIZE;
                show_page(chooser, title, page);
            }
            continue;
        }
        if (key == 'N') {
            if (chooser.count - CHOOSER_PAGE_SIZE > page) {
                page += CHOOSER_PAGE_SIZE;
                show_page(chooser, title, page);
            }
            continue;
        }
        int line = key_line(key);
        if (line >= 0 && page + line < chooser.count) {
            *page_position = page;
            return chooser.entries[page + line].number;
        }
    }
}
