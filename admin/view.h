// The terminal views of quib-admin: the question list and one question's
// results, in the terminal's own character set (UTF-8 box and block
// characters on a UTF-8 locale, plain ASCII otherwise).
#pragma once

#include <string>

#include "admin/files.h"

// One line per question: number, total votes, answers, creator, date, text.
std::string view_list(const AdminData& data, bool utf8);
// Question `index` with each answer's votes, percentage and bar.
std::string view_show(const AdminData& data, int index, bool utf8);
