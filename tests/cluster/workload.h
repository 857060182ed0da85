// The cluster run's workload, shared by the driver (which writes the first
// files and plays the callers and the sysop) and the checker (which knows
// from it what the files must hold afterwards).
//
// - The question file starts with questions the sysop deletes, questions
//   the nodes vote on (voters may add answers), questions the sysop resets
//   and questions he edits, in that order: each delete moves every later
//   question, and the voters' marks with it, while the nodes vote.
// - Seed voters have voted on every sysop question, so a reset has marks to
//   clear and a delete marks to move.
// - Each node votes once on every voting question (on one of them by adding
//   an answer of its own) and adds one question.
#pragma once

#include <string>
#include <vector>

namespace cluster {

constexpr int kDeleteQuestions = 3;
constexpr int kVoteQuestions = 12;
constexpr int kResetQuestions = 2;
constexpr int kEditQuestions = 2;
constexpr int kSeedVoters = 4;
constexpr int kCutQuestions = 60;  // the cut run's questions, each voted on once by every caller
inline const char* const kAnswers[3] = {"Red", "Green", "Blue"};

inline std::string delete_text(int k) { return "Delete me " + std::to_string(k); }
inline std::string vote_text(int k) { return "Vote " + std::to_string(k); }
inline std::string reset_text(int k) { return "Reset me " + std::to_string(k); }
inline std::string edit_text(int k) { return "Edit me " + std::to_string(k); }
inline std::string seed_voter(int k) { return "Seed Voter" + std::to_string(k); }
// The answer seed voter k gave on every sysop question.
inline int seed_answer(int k) { return k % 3; }

// A node's caller name ("Node A3"), its added question and its own answer.
inline std::string node_name(char side, int n) { return std::string("Node ") + side + std::to_string(n); }
inline std::string added_text(const std::string& node) { return "Added by " + node; }
inline std::string own_answer(const std::string& node) { return "Own " + node; }

// One change of the sysop's: the command and the question it is for.
struct AdminChange {
    const char* command;      // "delete", "reset", "edit-text", "edit-answer"
    std::string question;     // the question's text before the change
    std::string text;         // edit: the new text
};

// The sysop's changes, in the order they run.
inline std::vector<AdminChange> admin_plan() {
    return {{"delete", delete_text(1), ""},   {"reset", reset_text(1), ""},
            {"edit-text", edit_text(1), "Edited 1"}, {"delete", delete_text(2), ""},
            {"edit-answer", edit_text(2), "Changed"}, {"reset", reset_text(2), ""},
            {"delete", delete_text(3), ""}};
}

}  // namespace cluster
