// Exporting the results: JSON, CSV (RFC 4180) and a self-contained HTML
// page, all in UTF-8 with the texts converted from code page 437.
//
// Principles of operation
// - One model of the questions (export_model) is built from the files'
//   bytes; each format only writes that model, so they cannot disagree.
// - The door reads at most 200 questions; so does the export. Answers are
//   the record's answer count held to 0..15; counts are the stored numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "admin/files.h"

enum AdminFormat : int { ADMIN_JSON, ADMIN_CSV, ADMIN_HTML };

struct ExportAnswer {
    std::string text;
    int64_t votes;
};

struct ExportQuestion {
    int number;              // as callers see it, from 1
    std::string text;
    std::string creator;
    std::string created;     // ISO 8601, UTC
    bool voters_may_add;
    int64_t total;
    std::vector<ExportAnswer> answers;
};

// The title of the HTML page and of the JSON, when none is given.
constexpr const char* EXPORT_DEFAULT_TITLE = "Poll results";

struct ExportModel {
    std::vector<ExportQuestion> questions;
    int64_t voters;
    std::string title{EXPORT_DEFAULT_TITLE};  // UTF-8
};

// The questions and the voter count, texts in UTF-8.
ExportModel export_model(const AdminData& data);
// The format named "json", "csv" or "html"; false for any other name.
bool export_format_from_name(const std::string& name, AdminFormat* format);
// The whole export in `format`.
std::string export_write(const ExportModel& model, AdminFormat format);

std::string export_json(const ExportModel& model);
std::string export_csv(const ExportModel& model);
std::string export_html(const ExportModel& model);
// Whole-percent share of votes in total (0 when the total is not positive).
int64_t export_percent(int64_t votes, int64_t total);
