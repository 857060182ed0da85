// The caller's dialogues with Quib, written once: what a caller types at
// each step and what the door shows for the next one. The unit tests type
// the keys into the fake line; the end-to-end tests play the steps through
// their own driver (its way of typing, its way of waiting for a text).
#pragma once

#include <string>
#include <vector>

namespace dialogue {

// A question as a caller adds it from the main menu.
struct NewQuestion {
    std::string question;              // empty: the caller cancels at once
    std::vector<std::string> answers;  // each typed and ended with Enter; after 15 none is asked for
    bool own_answers = false;          // voters may add their own answers
    bool save = true;                  // the question is saved
};

// One step: the keys the caller types, then the text the door shows for
// the next step ("" after the last, whose outcome the test waits for).
struct Step {
    std::string keys;
    std::string next;
};

// Adding a question from the main menu's prompt: A, the question, each
// answer, the blank line that ends the list (unless 15 were given), whether
// voters may add their own, whether to save.
std::vector<Step> add_question(const NewQuestion& q);

// The keys of the same dialogue after the menu's A, in one string (what
// the add-a-question screen itself reads).
std::string add_question_keys(const NewQuestion& q);

// Plays `steps` through a driver: type(keys) for each, then wait(next)
// unless it is empty; false as soon as a wait fails.
template <class Type, class Wait>
bool play(const std::vector<Step>& steps, Type&& type, Wait&& wait) {
    for (const Step& step : steps) {
        type(step.keys);
        if (!step.next.empty() && !wait(step.next)) return false;
    }
    return true;
}

}  // namespace dialogue
