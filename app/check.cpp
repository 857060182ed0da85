// The door's lines in a dry run.
#include "app/check.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <tessaline/tessaline.h>

#include "app/datafile.h"
#include "app/intent.h"

// What a start would do about a change file left in the directory.
static void check_change_file() {
    IntentPlan plan = intent_plan("");
    const std::string change = "the change \"" + plan.intent.what + "\" was left unfinished";
    std::string text;
    // A note is enough where a start settles the change by itself; the cases below raise the
    // verdict where someone has to act.
    DoorCheckVerdict verdict = DOOR_CHECK_NOTE;
    switch (plan.outcome) {
    case INTENT_NONE: return;
    case INTENT_FINISH: text = change + ": a start finishes it before it reads the files"; break;
    case INTENT_UNDO: text = change + " (" + plan.reason + "): a start undoes it before it reads the files"; break;
    case INTENT_REFUSED:
        text = "ignored by the door: " + plan.reason + "; remove it";
        verdict = DOOR_CHECK_WARNING;
        break;
    case INTENT_SET_ASIDE: break;  // told below with its owner
    // Any other outcome is one for which settle_held in app/datafile.cpp reports the files as
    // unusable, so the check fails instead of warning.
    default:
        text = change + ", and it can be neither finished nor undone: " + plan.reason +
               "; the door does not use the data files until it is removed by hand; run quib-admin check, "
               "then remove it";
        verdict = DOOR_CHECK_FAILS;
        break;
    }
    if (!text.empty()) door_check_line(INTENT_FILE, text.c_str(), verdict);
    // Files set aside are told beside the outcome's own line: a change to finish and two such
    // files give three lines.
    for (const IntentSetAside& file : plan.set_aside)
        door_check_line(INTENT_FILE, intent_set_aside_line(file).c_str(), DOOR_CHECK_WARNING);
}

// Reads up to `records` whole records of `size` bytes from the start of
// the file (the door reads no more of it); what could be read.
static std::vector<uint8_t> read_records(const char* path, size_t size, int64_t records) {
    // The count must not be negative, as it would turn into a huge size; check_records returns
    // early for that.
    std::vector<uint8_t> bytes(size * static_cast<size_t>(records));
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return {};
    // The file may be shorter than the count promised, so a part of a record at the end is
    // dropped: 250 bytes read at a size of 100 leave 200.
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file) / size * size);
    fclose(file);
    return bytes;
}

// The first record of the file that breaks the layout's rules, as quib-admin
// check judges them, and how many do.
static void check_records(const char* path, const char* kind, size_t size, int64_t records,
                          std::vector<RecordFault> (*faults_of)(const uint8_t* bytes)) {
    // Nothing to judge for a count of zero or below, and no line is written.
    if (records <= 0) return;
    const std::vector<uint8_t> bytes = read_records(path, size, records);
    int64_t broken = 0;
    std::string first;
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
        std::vector<RecordFault> faults = faults_of(bytes.data() + at);
        if (faults.empty()) continue;
        // A record counts once however many rules it breaks, and only the first one's first fault
        // is quoted. Numbers start at 1: offset 200 at a size of 100 is record 3.
        if (broken++ == 0) first = std::string(kind) + " " + std::to_string(at / size + 1) + ": " + faults[0].text;
    }
    if (broken == 0) return;
    std::string text = first;
    if (broken > 1) text += " (and " + std::to_string(broken - 1) + " more " + kind + "s break the rules)";
    text += "; the door may show or count them wrongly; run quib-admin check";
    door_check_line(path, text.c_str(), DOOR_CHECK_WARNING);
}

// check_records hands over raw bytes, while record_question_faults wants a decoded record; the
// voter check takes the bytes directly and needs no such step.
static std::vector<RecordFault> question_faults(const uint8_t* bytes) {
    QuestionRecord record;
    record_question_decode(bytes, &record);
    return record_question_faults(&record);
}

void quib_check() {
    // The change file is told first, as a start would settle it before reading the data files.
    check_change_file();
    int64_t questions = door_check_shared_file(QUESTION_FILE, QUESTION_RECORD_SIZE);
    if (questions > MAX_QUESTIONS)
        door_check_line(QUESTION_FILE, (std::to_string(questions) + " questions: the door reads only the first " +
                                        std::to_string(MAX_QUESTIONS)).c_str(),
                        DOOR_CHECK_NOTE);
    // Only the part the door reads is judged: with 205 questions and a limit of 200, the last five
    // get the note above but no record check.
    check_records(QUESTION_FILE, "question", QUESTION_RECORD_SIZE, std::min<int64_t>(questions, MAX_QUESTIONS),
                  question_faults);
    int64_t voters = door_check_shared_file(VOTER_FILE, VOTER_RECORD_SIZE);
    // Exactly at the limit already matters here, unlike for questions: open_voter_record appends
    // only while the count is below MAX_VOTERS, whereas a question file of exactly MAX_QUESTIONS
    // is still read whole.
    if (voters >= MAX_VOTERS)
        door_check_line(VOTER_FILE, "full (30000 voters): a caller who has no record yet cannot be added",
                        DOOR_CHECK_NOTE);
    check_records(VOTER_FILE, "voter", VOTER_RECORD_SIZE, std::min<int64_t>(voters, MAX_VOTERS), record_voter_faults);
}
