// The JSON export: {"title": t, "questions": [...], "voters": n}.
#include <cstdio>

#include "admin/export.h"

// A JSON string literal: quotes, backslashes and control characters escaped.
static std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Where char is signed, UTF-8 bytes of 0x80 and above are negative and would pass the test
        // for control characters; the cast lets them through to the last branch unchanged.
        auto ch = static_cast<unsigned char>(c);
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (ch < 0x20) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\u%04x", ch);
            out += hex;
        } else out += c;
    }
    return out + "\"";
}

// Writes the model as indented JSON.
std::string export_json(const ExportModel& model) {
    std::string out = "{\n  \"title\": " + quoted(model.title) + ",\n  \"questions\": [";
    for (size_t q = 0; q < model.questions.size(); ++q) {
        const ExportQuestion& e = model.questions[q];
        // The separator goes before each element except the first, because JSON allows no comma
        // after the last one.
        out += q ? ",\n" : "\n";
        out += "    {\n";
        out += "      \"number\": " + std::to_string(e.number) + ",\n";
        out += "      \"text\": " + quoted(e.text) + ",\n";
        out += "      \"creator\": " + quoted(e.creator) + ",\n";
        out += "      \"created\": " + quoted(e.created) + ",\n";
        // The std::string makes the + a concatenation; two plain literals cannot be added.
        out += std::string("      \"voters_may_add\": ") + (e.voters_may_add ? "true" : "false") + ",\n";
        out += "      \"total\": " + std::to_string(e.total) + ",\n";
        out += "      \"answers\": [";
        for (size_t a = 0; a < e.answers.size(); ++a) {
            out += a ? ",\n" : "\n";
            out += "        {\"text\": " + quoted(e.answers[a].text) +
                   ", \"votes\": " + std::to_string(e.answers[a].votes) + "}";
        }
        // Without answers the bracket closes at once, giving [] on one line.
        out += e.answers.empty() ? "]\n" : "\n      ]\n";
        out += "    }";
    }
    out += model.questions.empty() ? "],\n" : "\n  ],\n";
    out += "  \"voters\": " + std::to_string(model.voters) + "\n}\n";
    return out;
}
