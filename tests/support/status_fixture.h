// A started kit for status-line tests, with a fixed caller, and golden
// files of the status rows.
//
// A golden file (tests/status/fixtures/<name>.txt) holds rows 24 and 25 of
// the screen: lines starting with '#' are comments; then four lines framed
// by '|': the 80 characters of row 24, of row 25, and the 80 attributes of
// each row, one code a cell:
//   '-' 70h   'F' F0h   '9' 99h   '1' 19h   'b' 71h   '7' 07h   '?' other
// Characters 18h and 19h are written as the arrows "↑" and "↓".
#pragma once

#include <string>

#include "tests/support/fakes.h"

namespace fake {

// Rows 24-25 of the screen in golden-file form (without comments).
std::string status_rows();
// The golden file's rows (comments dropped); "" when it cannot be read.
std::string status_golden(const std::string& name);
// Writes the current rows as the golden file (used to regenerate goldens
// with STATUS_GOLDEN_WRITE=1; the result is reviewed by hand).
void status_golden_write(const std::string& name, const std::string& comment);
// Types on the sysop's keyboard and runs kernel passes until the bytes are decoded.
void status_press(const std::string& bytes);

}  // namespace fake

// Fixture: KitTest plus start-up completion in local mode on 5 March 1996
// 14:37 UTC, then a fixed caller in the control block (EXITINFO.BBS of the
// largest form).
class StatusTest : public KitTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Redraws page `page` whatever is shown.
    void draw(int page);
    // Compares rows 24-25 with the golden file `name`.
    void expect_golden(const std::string& name, const std::string& comment);
};
