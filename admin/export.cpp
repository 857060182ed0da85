// The export model and the choice of format.
#include "admin/export.h"

#include "admin/text.h"

// Builds the model from the first 200 whole question records.
ExportModel export_model(const AdminData& data) {
    ExportModel model{};
    int count = admin_question_count(data);
    if (count > MAX_QUESTIONS) count = MAX_QUESTIONS;
    for (int q = 0; q < count; ++q) {
        QuestionRecord r = admin_question(data, q);
        ExportQuestion out{};
        out.number = q + 1;
        out.text = admin_text_utf8(r.question, sizeof r.question);
        out.creator = admin_text_utf8(r.creator, sizeof r.creator);
        out.created = admin_iso8601(r.created);
        out.voters_may_add = r.add_allowed != 0;
        out.total = r.total_votes;
        int answers = record_answer_count(&r);
        for (int i = 0; i < answers; ++i)
            out.answers.push_back(ExportAnswer{admin_text_utf8(r.answers[i], sizeof r.answers[i]), r.votes[i]});
        model.questions.push_back(std::move(out));
    }
    model.voters = admin_voter_count(data);
    return model;
}

// Name to format.
bool export_format_from_name(const std::string& name, AdminFormat* format) {
    if (name == "json") *format = ADMIN_JSON;
    else if (name == "csv") *format = ADMIN_CSV;
    else if (name == "html") *format = ADMIN_HTML;
    else return false;
    return true;
}

// Dispatches to the format's writer.
std::string export_write(const ExportModel& model, AdminFormat format) {
    switch (format) {
    case ADMIN_JSON: return export_json(model);
    case ADMIN_CSV: return export_csv(model);
    case ADMIN_HTML: return export_html(model);
    }
    return "";
}

// Truncated percentage, as the door's results table shows it.
int64_t export_percent(int64_t votes, int64_t total) {
    if (total <= 0 || votes <= 0) return 0;
    return votes * 100 / total;
}
