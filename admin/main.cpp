// quib-admin's entry point: the arguments, the terminal's character set,
// and what the command wrote.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "admin/cli.h"
#include "admin/text.h"

// Runs one command line.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool utf8 = admin_locale_is_utf8(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"));
    std::string out, err;
    int status = admin_run(args, utf8, &out, &err);
    if (fwrite(out.data(), 1, out.size(), stdout) != out.size() || fflush(stdout) != 0) {
        fputs("quib-admin: cannot write the output\n", stderr);
        if (status == 0) status = 2;
    }
    fputs(err.c_str(), stderr);
    return status;
}
