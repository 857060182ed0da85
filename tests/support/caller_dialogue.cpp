// The caller's dialogues with Quib, written once.
#include "tests/support/caller_dialogue.h"

namespace dialogue {

namespace {

// Builds the add-a-question dialogue as steps in the order the door asks, and joins the same steps
// into plain keys, so both kinds of test follow one script. A cancelled question or an empty
// answer list ends the steps early, before the voters' prompt and the save prompt.
constexpr size_t kMaxAnswers = 15;  // the add-a-question screen asks for no more

}  // namespace

std::vector<Step> add_question(const NewQuestion& q) {
    std::vector<Step> steps{{"A", "Enter Your Question (blank line cancels)"}};
    if (q.question.empty()) {
        steps.push_back({"\r", ""});
        return steps;
    }
    steps.push_back({q.question + "\r", " 1: "});
    const std::string own_prompt = "Should voters be able to add their own options? (Y/N) ";
    for (size_t i = 0; i < q.answers.size() && i < kMaxAnswers; ++i) {
        // With i = 2 the next text is " 4: "; with i = 14 the list is full, so the voters' prompt
        // follows without a blank line.
        const bool last = i + 1 == kMaxAnswers;
        steps.push_back({q.answers[i] + "\r", last ? own_prompt : " " + std::to_string(i + 2) + ": "});
    }
    if (q.answers.size() < kMaxAnswers) {
        if (q.answers.empty()) {
            steps.push_back({"\r", ""});  // no answers: nothing to save
            return steps;
        }
        steps.push_back({"\r", own_prompt});
    }
    steps.push_back({q.own_answers ? "y" : "n", "Do you wish to save this new question? (Y/N) "});
    steps.push_back({q.save ? "Y" : "N", ""});
    return steps;
}

std::string add_question_keys(const NewQuestion& q) {
    std::string keys;
    std::vector<Step> steps = add_question(q);
    for (size_t i = 1; i < steps.size(); ++i) keys += steps[i].keys;
    return keys;
}

}  // namespace dialogue
