// The HTML export: one page with no external files and no scripts, each
// question's results as horizontal bars, narrow enough for a phone.
#include "admin/export.h"
#include "admin/text.h"

// Text with the characters HTML gives a meaning escaped.
static std::string escaped(const std::string& s) {
    std::string out;
    // Working byte by byte is sound for UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above, so none can match the five ASCII characters tested here.
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The placeholder %TITLE% stands twice, in the title element and in the h1. The text is never used
// as a printf format, so the percent sign in height:100% stays single.
static const char kHead[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>%TITLE%</title>\n"
    "<style>\n"
    "body{font-family:system-ui,sans-serif;margin:0 auto;padding:1em;max-width:44em;color:#222;background:#fff}\n"
    "h1{font-size:1.4em}\n"
    "section{margin:1.5em 0;padding-bottom:1em;border-bottom:1px solid #ccc}\n"
    "h2{font-size:1.1em;margin:0 0 .2em}\n"
    ".meta{color:#666;font-size:.85em;margin:0 0 .6em}\n"
    "ol{list-style:none;margin:0;padding:0}\n"
    "li{margin:.4em 0}\n"
    ".answer{display:flex;justify-content:space-between;gap:1em;overflow-wrap:anywhere}\n"
    ".count{white-space:nowrap;color:#444}\n"
    ".track{background:#eee;height:.8em;border-radius:.2em}\n"
    ".bar{background:#2a7ab0;height:100%;border-radius:.2em}\n"
    ".total{font-weight:bold;margin:.6em 0 0}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>%TITLE%</h1>\n";

// Writes the page.
std::string export_html(const ExportModel& model) {
    std::string out = kHead;
    const std::string title = escaped(model.title);
    // Runs before any question is appended, so a question text containing %TITLE% is left as
    // written. The 7 is the placeholder's length. Each search resumes after the inserted title;
    // starting again from its beginning would loop forever on a title that itself contains
    // %TITLE%.
    for (size_t at = out.find("%TITLE%"); at != std::string::npos; at = out.find("%TITLE%", at + title.size()))
        out.replace(at, 7, title);
    if (model.questions.empty()) out += "<p>There are no questions.</p>\n";
    for (const ExportQuestion& q : model.questions) {
        out += "<section id=\"q" + std::to_string(q.number) + "\">\n";
        out += "<h2>" + std::to_string(q.number) + ". " + escaped(q.text) + "</h2>\n";
        // The visible date is the first ten characters of the ISO 8601 time, its YYYY-MM-DD part;
        // the datetime attribute keeps the whole value.
        out += "<p class=\"meta\">Asked by " + escaped(q.creator) + " on <time datetime=\"" + q.created + "\">" +
               q.created.substr(0, 10) + "</time></p>\n";
        out += "<ol>\n";
        for (const ExportAnswer& a : q.answers) {
            // Truncation means the shares need not add up to 100: three answers with 1 vote each
            // in a total of 3 all show 33%.
            int64_t percent = export_percent(a.votes, q.total);
            // The total is a stored number, not the sum of the votes, so a share can pass 100: 5
            // votes in a total of 4 give 125. The cap keeps the bar inside its track and applies
            // to the printed figure too.
            if (percent > 100) percent = 100;
            std::string count = admin_count(a.votes, "vote", "votes") + ", " + std::to_string(percent) + "%";
            out += "<li><div class=\"answer\"><span>" + escaped(a.text) + "</span><span class=\"count\">" + count +
                   "</span></div>";
            out += "<div class=\"track\"><div class=\"bar\" style=\"width:" + std::to_string(percent) +
                   "%\"></div></div></li>\n";
        }
        out += "</ol>\n";
        out += "<p class=\"total\">Total: " + admin_count(q.total, "vote", "votes") + "</p>\n";
        out += "</section>\n";
    }
    out += "<p class=\"meta\">" + admin_count(model.voters, "voter", "voters") + "</p>\n";
    out += "</body>\n</html>\n";
    return out;
}
