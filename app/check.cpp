// The door's lines in a dry run.
#include "app/check.h"

#include <string>

#include <tessaline/tessaline.h>

#include "app/datafile.h"
#include "app/intent.h"

// What a start would do about a change file left in the directory.
static void check_change_file() {
    IntentPlan plan = intent_plan("");
    const std::string change = "the change \"" + plan.intent.what + "\" was left unfinished";
    std::string text;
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
    default:
        text = change + ", and it can be neither finished nor undone: " + plan.reason +
               "; the door does not use the data files until it is removed by hand (quib-admin check tells more)";
        verdict = DOOR_CHECK_FAILS;
        break;
    }
    if (!text.empty()) door_check_line(INTENT_FILE, text.c_str(), verdict);
    for (const IntentSetAside& file : plan.set_aside)
        door_check_line(INTENT_FILE, intent_set_aside_line(file).c_str(), DOOR_CHECK_WARNING);
}

void quib_check() {
    check_change_file();
    int64_t questions = door_check_shared_file(QUESTION_FILE, QUESTION_RECORD_SIZE);
    if (questions > MAX_QUESTIONS)
        door_check_line(QUESTION_FILE, (std::to_string(questions) + " questions: the door reads only the first " +
                                        std::to_string(MAX_QUESTIONS)).c_str(),
                        DOOR_CHECK_NOTE);
    int64_t voters = door_check_shared_file(VOTER_FILE, VOTER_RECORD_SIZE);
    if (voters >= MAX_VOTERS)
        door_check_line(VOTER_FILE, "full (30000 voters): a caller who has no record yet cannot be added",
                        DOOR_CHECK_NOTE);
}
