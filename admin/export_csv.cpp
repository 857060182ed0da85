// The CSV export: a header row, then one row per answer (RFC 4180).
#include "admin/export.h"

// A field, quoted when it holds a comma, a quote or a line break (quotes doubled).
static std::string field(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// One row, CRLF-ended.
static std::string row(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        out += field(fields[i]);
    }
    return out + "\r\n";
}

// Writes the model; a question without answers still gets a row (empty answer).
std::string export_csv(const ExportModel& model) {
    std::string out = row({"number", "question", "answer", "votes", "total", "creator", "created"});
    for (const ExportQuestion& q : model.questions) {
        std::string number = std::to_string(q.number), total = std::to_string(q.total);
        if (q.answers.empty()) out += row({number, q.text, "", "", total, q.creator, q.created});
        for (const ExportAnswer& a : q.answers)
            out += row({number, q.text, a.text, std::to_string(a.votes), total, q.creator, q.created});
    }
    return out;
}
