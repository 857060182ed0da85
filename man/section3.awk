# Writes the kit's section-3 manual pages from its public headers: one page
# per exported call and per public type, from the comment above each
# declaration, and the overview page tessaline.3.
#
# Usage: awk -v out=DIR -v version=X.Y.Z -v date="Month Year" -f section3.awk
#            include/tessaline/tessaline.h include/tessaline/control.h ...
# The first header is the overview's; the others follow in the given order.
#
# What is read, per header: its first comment (the header's notes); then
# each declaration with the comment directly above it (`//` lines or a
# `/* */` block; a blank line detaches a comment). A declaration marked
# TESSALINE_API with a parameter list is a call, without one a variable; a
# struct, class, union or enum with a body, a `using` or a `typedef` is a
# type; `constexpr` and `const` values and `#define`s outside any `#if` are
# constants, shown on the overview page. An inline function is a call too;
# one of the same name as a call adds its prototype to that call's page.
# A call, variable or type without a comment is an error: every public
# declaration is documented.
#
# A call's comment may hold labelled paragraphs, each running to the next
# label: "Returns:" (its RETURN VALUE section; required unless the call
# returns void), "Errors:" (its ERRORS section; required for every call)
# and "Example:" (an EXAMPLE, its code indented by two blanks). What comes
# before the first label is the DESCRIPTION.
#
# Every `#define` has a page too (a run of them without a blank line
# between shares one page, named after the first, with the comment above
# the run), and every enumerator of a public enum, like each further name
# of a run, is an alias of the page that shows it: section3.sh links the
# names of the file `aliases` (one "name page" a line) to those pages.

function fail(message) {
    printf "section3.awk: %s\n", message > "/dev/stderr"
    failed = 1
    exit 1
}

function trim(s) {
    sub(/^[ \t]+/, "", s)
    sub(/[ \t]+$/, "", s)
    return s
}

# A comment line without its marker: "// text" -> "text" (indent kept past
# the one blank after the marker).
function comment_text(line) {
    sub(/^[ \t]*\/\/ ?/, "", line)
    return line
}

# The code of a line without its trailing `//` comment.
function code_part(line,    i, c, q) {
    q = ""
    for (i = 1; i <= length(line); i++) {
        c = substr(line, i, 1)
        if (q != "") {
            if (c == "\\") i++
            else if (c == q) q = ""
        } else if (c == "\"" || c == "'") {
            q = c
        } else if (c == "/" && substr(line, i + 1, 1) == "/") {
            return substr(line, 1, i - 1)
        }
    }
    return line
}

# Counts the braces and parentheses of a line of code into depth[].
function count_depth(code,    i, c, q) {
    q = ""
    for (i = 1; i <= length(code); i++) {
        c = substr(code, i, 1)
        if (q != "") {
            if (c == "\\") i++
            else if (c == q) q = ""
        } else if (c == "\"" || c == "'") q = c
        else if (c == "{") depth["brace"]++
        else if (c == "}") depth["brace"]--
        else if (c == "(") depth["paren"]++
        else if (c == ")") depth["paren"]--
    }
}

# Removes `__attribute__((...))` from a declaration's code.
function drop_attributes(s,    at, i, d, c) {
    while ((at = index(s, "__attribute__")) > 0) {
        i = at + length("__attribute__")
        while (substr(s, i, 1) == " ") i++
        d = 0
        for (; i <= length(s); i++) {
            c = substr(s, i, 1)
            if (c == "(") d++
            else if (c == ")") { d--; if (d == 0) break }
        }
        s = substr(s, 1, at - 1) substr(s, i + 1)
    }
    return s
}

# A declaration as a reader sees it: no export mark, no attributes, one
# blank between words.
function prototype(code) {
    code = drop_attributes(code)
    gsub(/TESSALINE_API[ \t]*/, "", code)
    sub(/^extern "C"[ \t]*/, "", code)
    gsub(/[ \t]+/, " ", code)
    gsub(/ ;/, ";", code)
    gsub(/\( /, "(", code)
    gsub(/ \)/, ")", code)
    return trim(code)
}

# The identifier right before the first "(" of the code.
function name_before_paren(code,    head) {
    head = substr(code, 1, index(code, "(") - 1)
    head = trim(head)
    if (match(head, /[A-Za-z_][A-Za-z0-9_]*$/)) return substr(head, RSTART, RLENGTH)
    return ""
}

# The last identifier before the code's final ";" (or "[" of an array).
function last_name(code,    s) {
    s = code
    sub(/;[ \t]*$/, "", s)
    sub(/\[.*$/, "", s)
    sub(/=.*$/, "", s)
    s = trim(s)
    if (match(s, /[A-Za-z_][A-Za-z0-9_]*$/)) return substr(s, RSTART, RLENGTH)
    return ""
}

# The namespace a declaration is in ("" at file scope).
function namespace_now(    i, ns) {
    ns = ""
    for (i = 1; i <= scope_depth; i++)
        if (scopes[i] != "") ns = ns (ns == "" ? "" : "::") scopes[i]
    return ns
}

# Records a page: kind (call, variable, type), header, text shown in the
# synopsis, the comment above it.
function add_page(name, kind, synopsis, comment, verbatim,    ns) {
    if (name == "") return
    ns = namespace_now()
    if (ns != "") synopsis = "namespace " ns " {\n" synopsis "\n}"

    if (comment == "" && !(name in page_kind)) fail(FILENAME ":" FNR ": " name " has no comment above it")
    if (name in page_kind) {
        page_synopsis[name] = page_synopsis[name] "\n" synopsis
        if (page_comment[name] == "") page_comment[name] = comment
        return
    }
    page_count++
    page_order[page_count] = name
    page_kind[name] = kind
    page_header[name] = header
    page_synopsis[name] = synopsis
    page_verbatim[name] = verbatim
    page_comment[name] = comment
}

# One complete declaration: its raw lines (with comments) and its code.
function finish_declaration(raw, code, comment,    name, proto, body) {
    code = trim(code)
    gsub(/[ \t]+/, " ", code)
    if (code == "" || code == ";") return
    if (code ~ /^(template *<[^>]*> *)?(static +)?inline / ||
        (code ~ /^template/ && code ~ /\{/)) {
        body = index(code, "{")
        proto = prototype(substr(code, 1, body - 1)) ";"
        sub(/^template *<[^>]*> */, "&\n", proto)
        sub(/\n */, "\n", proto)
        add_page(name_before_paren(code), "call", proto, comment, 0)
        return
    }
    if (code ~ /TESSALINE_API/) {
        if (index(code, "(") > 0) {
            add_page(name_before_paren(drop_attributes(code)), "call", prototype(code), comment, 0)
        } else {
            add_page(last_name(code), "variable", prototype(code), comment, 0)
        }
        return
    }
    if (code ~ /^(typedef +)?(struct|class|union|enum)( +(class|struct))? *[A-Za-z_]*[^;]*\{/) {
        name = code
        sub(/^(typedef +)?(struct|class|union|enum)( +(class|struct))? */, "", name)
        if (match(name, /^[A-Za-z_][A-Za-z0-9_]*/)) name = substr(name, RSTART, RLENGTH)
        else name = last_name(substr(code, length(code) - index(reverse(code), "}") + 2))
        add_page(name, "type", raw, comment, 1)
        if (code ~ /^(typedef +)?enum/) add_enumerators(raw, name)
        return
    }
    if (code ~ /^using [A-Za-z_][A-Za-z0-9_]* *=/) {
        name = code
        sub(/^using /, "", name)
        sub(/ *=.*$/, "", name)
        add_page(name, "type", raw, comment, 1)
        return
    }
    if (code ~ /^typedef /) {
        if (match(code, /\( *\* *[A-Za-z_][A-Za-z0-9_]*/)) {
            name = substr(code, RSTART, RLENGTH)
            sub(/^\( *\* */, "", name)
        } else name = last_name(code)
        add_page(name, "type", raw, comment, 1)
        return
    }
    if (code ~ /^(static +)?(constexpr|const) /) {
        add_constant((decl_comment_raw == "" ? "" : decl_comment_raw "\n") raw)
        return
    }
}

function reverse(s,    r, i) {
    r = ""
    for (i = length(s); i > 0; i--) r = r substr(s, i, 1)
    return r
}

# The name a #define line defines.
function define_name(line,    name) {
    name = line
    sub(/^[ \t]*#[ \t]*define[ \t]+/, "", name)
    match(name, /^[A-Za-z_][A-Za-z0-9_]*/)
    return substr(name, RSTART, RLENGTH)
}

# A #define with a value: the first of a run gets a page (its lines and the
# comment above the run, else its own trailing one), the others are aliases.
function add_define(line,    name, tail) {
    name = define_name(line)
    if (name in page_kind || name in alias_of) return
    if (define_run_head != "" && constant_run) {
        page_synopsis[define_run_head] = page_synopsis[define_run_head] "\n" line
        page_names[define_run_head] = page_names[define_run_head] ", " name
        alias_of[name] = define_run_head
        return
    }
    tail = ""
    if (index(line, "//") > 0 && code_part(line) != line) tail = comment_text(substr(line, length(code_part(line)) + 1))
    if (pending == "" && tail == "") fail(FILENAME ":" FNR ": " name " has no comment")
    add_page(name, "constant", line, pending != "" ? pending : tail, 1)
    page_names[name] = name
    define_run_head = name
}

# A macro with parameters: a page of its own, with the comment above it.
function add_macro(line, comment,    name) {
    name = define_name(line)
    if (comment == "") fail(FILENAME ":" FNR ": " name " has no comment above it")
    add_page(name, "macro", line, comment, 1)
    define_run_head = ""
}

# The enumerators of an enum's body: aliases of the enum's page.
function add_enumerators(raw, type,    lines, n, i, line) {
    n = split(raw, lines, "\n")
    for (i = 1; i <= n; i++) {
        line = code_part(lines[i])
        if (line ~ /^[ \t]*(typedef|enum|}|{)/) continue
        if (match(line, /^[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*(=|,|$)/)) {
            line = trim(line)
            match(line, /^[A-Za-z_][A-Za-z0-9_]*/)
            if (!(substr(line, RSTART, RLENGTH) in page_kind)) alias_of[substr(line, RSTART, RLENGTH)] = type
        }
    }
}

# Constants are shown, with the comments above them, on the overview page.
function add_constant(raw) {
    if (header_constants[header] != "") header_constants[header] = header_constants[header] (constant_run ? "\n" : "\n\n")
    header_constants[header] = header_constants[header] raw
    constant_run = 1
}

function start_header(path,    n, parts) {
    n = split(path, parts, "/")
    header = parts[n - 1] "/" parts[n]
    if (parts[n - 1] == "") header = parts[n]
    header_count++
    header_order[header_count] = header
    seen_code = 0
    pending = ""
    in_block = 0
    in_decl = 0
    pp_depth = 0
    scope_depth = 0
    constant_run = 0
}

# Adds a line to the comment being gathered.
function add_comment(text) {
    if (!seen_code) {
        header_notes[header] = header_notes[header] (header_notes[header] == "" ? "" : "\n") text
    } else {
        pending = pending (pending == "" ? "" : "\n") text
        pending_raw = pending_raw (pending_raw == "" ? "" : "\n") $0
    }
}

FNR == 1 { start_header(FILENAME) }

# Inside a /* */ comment.
in_block {
    line = $0
    end = index(line, "*/")
    if (end > 0) { line = substr(line, 1, end - 1); in_block = 0 }
    sub(/^[ \t]*\*[ \t]?/, "", line)
    if (trim(line) != "" || in_block) add_comment(line)
    next
}

in_decl {
    if ($0 ~ /^[ \t]*#/) {
        # A conditional inside a declaration (an attribute for some compilers).
        if ($0 ~ /^[ \t]*#[ \t]*if/) pp_depth++
        else if ($0 ~ /^[ \t]*#[ \t]*endif/) pp_depth--
        next
    }
    raw_decl = raw_decl "\n" $0
    code = code_part($0)
    code_decl = code_decl " " code
    count_depth(code)
    if (depth["brace"] == 0 && depth["paren"] == 0 && trim(code) ~ /[;}]$/) {
        in_decl = 0
        finish_declaration(raw_decl, code_decl, decl_comment)
    }
    next
}

/^[ \t]*$/ {
    if (!seen_code && header_notes[header] != "") seen_code = 1
    pending = ""
    pending_raw = ""
    constant_run = 0
    define_run_head = ""
    next
}

/^[ \t]*\/\// {
    add_comment(comment_text($0))
    next
}

/^[ \t]*\/\*/ {
    line = $0
    sub(/^[ \t]*\/\*+[ \t]?/, "", line)
    end = index(line, "*/")
    if (end > 0) line = substr(line, 1, end - 1)
    else in_block = 1
    if (trim(line) != "") add_comment(trim(line))
    next
}

/^[ \t]*#/ {
    seen_code = 1
    if ($0 ~ /^[ \t]*#[ \t]*if/) pp_depth++
    else if ($0 ~ /^[ \t]*#[ \t]*endif/) pp_depth--
    else if ($0 ~ /^[ \t]*#[ \t]*define[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]+[^ \t]/ && pp_depth == 0) {
        add_define($0, pending)
        add_constant((pending_raw == "" ? "" : pending_raw "\n") $0)
    } else if ($0 ~ /^[ \t]*#[ \t]*define[ \t]+[A-Za-z_][A-Za-z0-9_]*\(/ && pp_depth == 0) {
        add_macro($0, pending)
    } else if ($0 ~ /^[ \t]*#[ \t]*define[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]/ && pp_depth > 0) {
        add_define($0, pending)  # a mark defined for some compilers (TESSALINE_API): its first definition
    }
    pending = ""
    pending_raw = ""
    next
}

# The opening and closing lines of an extern "C" block or a namespace:
# what a namespace declares is shown inside it.
/^[ \t]*(extern[ \t]+"C"|namespace([ \t]+[A-Za-z_:][A-Za-z0-9_:]*)?)[ \t]*\{[ \t]*((\/\/|\/\*).*)?$/ {
    seen_code = 1
    pending = ""
    pending_raw = ""
    scope = $0
    if (scope ~ /^[ \t]*namespace/) {
        sub(/^[ \t]*namespace[ \t]*/, "", scope)
        sub(/[ \t]*\{.*$/, "", scope)
    } else scope = ""
    scopes[++scope_depth] = scope
    next
}
/^[ \t]*}[ \t;]*((\/\/|\/\*).*)?$/ {
    seen_code = 1
    pending = ""
    pending_raw = ""
    if (scope_depth > 0) scope_depth--
    next
}

{
    seen_code = 1
    raw_decl = $0
    decl_comment_raw = pending_raw
    decl_comment = pending
    # A trailing comment on a one-line declaration is its comment too.
    if (decl_comment == "" && index($0, "//") > 0 && code_part($0) != $0) {
        decl_comment = substr($0, length(code_part($0)) + 1)
        decl_comment = comment_text(decl_comment)
    }
    pending = ""
    pending_raw = ""
    code = code_part($0)
    code_decl = code
    depth["brace"] = 0
    depth["paren"] = 0
    count_depth(code)
    if (depth["brace"] == 0 && depth["paren"] == 0 && trim(code) ~ /[;}]$/) {
        finish_declaration(raw_decl, code_decl, decl_comment)
    } else {
        in_decl = 1
    }
    if (trim(code) !~ /^(static +)?(constexpr|const) / && trim(code) !~ /^#/) {
        constant_run = 0
        define_run_head = ""
    }
}

# --- Writing the pages -------------------------------------------------------

# Escapes text for roff: backslashes, a leading dot or quote, minus signs
# of options and negative numbers.
function roff_escape(s,    out, i, c, prev) {
    gsub(/\\/, "\\e", s)
    out = ""
    prev = " "
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "-" && prev ~ /[ (\[\/"'`=,]/ && substr(s, i + 1, 1) ~ /[A-Za-z0-9>]/) out = out "\\-"
        else out = out c
        prev = c
    }
    if (out ~ /^[.']/) out = "\\&" out
    return out
}

# Prose: `code` in italics, the names of the kit's pages in bold.
function roff_prose(s,    out, parts, n, i, w, rest, word) {
    s = roff_escape(s)
    out = ""
    n = split(s, parts, "`")
    for (i = 1; i <= n; i++) {
        if (i % 2 == 0 && i < n) {
            out = out "\\fI" parts[i] "\\fP"
        } else {
            if (i % 2 == 0) out = out "`"
            rest = parts[i]
            while (match(rest, /[A-Za-z_][A-Za-z0-9_]*/)) {
                word = substr(rest, RSTART, RLENGTH)
                out = out substr(rest, 1, RSTART - 1)
                if ((word in page_kind || word in alias_of) && word != current_page) out = out "\\fB" word "\\fP"
                else out = out word
                rest = substr(rest, RSTART + RLENGTH)
            }
            out = out rest
        }
    }
    return out
}

# A comment as roff paragraphs: blank lines part paragraphs, "- " starts a
# list item (indented lines go on with it), other indented lines are shown
# as they stand.
function write_prose(file, text,    lines, n, i, line, indent, mode) {
    n = split(text, lines, "\n")
    mode = "text"
    for (i = 1; i <= n; i++) {
        line = lines[i]
        match(line, /^ */)
        indent = RLENGTH
        line = trim(line)
        if (line == "") {
            if (mode == "verbatim") print ".fi\n.RE" > file
            if (mode != "para") print ".PP" > file
            mode = "para"
        } else if (line ~ /^- /) {
            if (mode == "verbatim") print ".fi\n.RE" > file
            print ".IP \\(bu 2" > file
            print roff_prose(substr(line, 3)) > file
            mode = "item"
        } else if (mode == "item" && indent >= 2) {
            print roff_prose(line) > file
        } else if (indent >= 2) {
            if (mode != "verbatim") print ".RS 4\n.nf" > file
            print roff_escape(substr(lines[i], 3)) > file
            mode = "verbatim"
        } else {
            if (mode == "verbatim") print ".fi\n.RE" > file
            if (mode == "item") print ".PP" > file
            print roff_prose(line) > file
            mode = "text"
        }
    }
    if (mode == "verbatim") print ".fi\n.RE" > file
}

# Code shown as it stands, in no-fill mode.
function write_code(file, text,    lines, n, i) {
    print ".nf" > file
    n = split(text, lines, "\n")
    for (i = 1; i <= n; i++) print roff_escape(lines[i]) > file
    print ".fi" > file
}

# The page's one-line summary: its comment's first sentence (up to a
# full stop, colon or semicolon outside parentheses), first letter small.
function summary(name, text,    s, i, c, d) {
    s = text
    gsub(/\n/, " ", s)
    gsub(/  +/, " ", s)
    s = trim(s)
    d = 0
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "(") d++
        else if (c == ")") d--
        else if (d == 0 && (c == ":" || c == ";" || (c == "." && (i == length(s) || substr(s, i + 1, 1) == " ")))) break
    }
    s = substr(s, 1, i - 1)
    gsub(/`/, "", s)
    return tolower(substr(s, 1, 1)) substr(s, 2)
}

function title_line(file, name) {
    printf ".TH %s 3 \"%s\" \"Tessaline %s\" \"Tessaline door kit\"\n", name, date, version > file
    print ".nh" > file
    print ".ad l" > file
}

function synopsis_head(file) {
    print ".SH SYNOPSIS" > file
    print ".nf" > file
    print ".B #include <tessaline/tessaline.h>" > file
    print ".fi" > file
}

# How a door links the kit: pkg-config or CMake first; by hand, the static
# library needs the C++ run-time library, threads and crypt(3), also for a
# C door.
function link_line(file) {
    print ".PP" > file
    print "Compile and link with the flags of \\fBpkg\\-config \\-\\-cflags \\-\\-libs tessaline\\fP," > file
    print "or in CMake with \\fBfind_package(Tessaline)\\fP and" > file
    print "\\fBtarget_link_libraries(\\fP\\fIdoor\\fP \\fBTessaline::tessaline)\\fP." > file
    print "By hand: \\fB\\-ltessaline \\-lstdc++ \\-lcrypt \\-pthread\\fP with the static library" > file
    print "(a C door too), \\fB\\-ltessaline\\fP with the shared one." > file
}

# The labelled part of a call's comment ("Returns", "Errors", "Example"),
# or with label "" the description before the first label.
function comment_part(text, label,    lines, n, i, line, current, out) {
    n = split(text, lines, "\n")
    current = ""
    out = ""
    for (i = 1; i <= n; i++) {
        line = lines[i]
        if (match(line, /^(Returns|Errors|Example):[ \t]?/)) {
            current = substr(line, 1, index(line, ":") - 1)
            line = substr(line, RLENGTH + 1)
            if (current == label && line == "") continue
        }
        if (current == label) out = out (out == "" ? "" : "\n") line
    }
    sub(/\n+$/, "", out)
    return out
}

# Whether a call's prototype returns nothing.
function returns_void(name,    first) {
    first = page_synopsis[name]
    sub(/\n.*/, "", first)
    sub(/^template *<[^>]*> */, "", first)
    return first ~ /^(static +)?(inline +)?void /
}

# Checks that a call documents what it returns and how it fails.
function check_call(name,    comment) {
    comment = page_comment[name]
    if (comment_part(comment, "Returns") == "" && !returns_void(name))
        fail(page_header[name] ": " name " returns a value but its comment has no \"Returns:\"")
    if (comment_part(comment, "Errors") == "")
        fail(page_header[name] ": " name " has no \"Errors:\" in its comment")
}

function write_page(name,    file, h, i, other, sep, lines, n, k, description, line, kind, part) {
    current_page = name
    file = out "/" name ".3"
    h = page_header[name]
    kind = page_kind[name]
    description = page_comment[name]
    if (kind == "call") description = comment_part(page_comment[name], "")
    title_line(file, name)
    print ".SH NAME" > file
    print (name in page_names ? page_names[name] : name) " \\- " roff_escape(summary(name, description)) > file
    synopsis_head(file)
    print ".PP" > file
    if (page_verbatim[name]) {
        write_code(file, page_synopsis[name])
    } else {
        n = split(page_synopsis[name], lines, "\n")
        print ".in +4n" > file
        for (k = 1; k <= n; k++) {
            if (k > 1) print (lines[k - 1] ~ /;$/ ? ".sp" : ".br") > file
            line = roff_escape(lines[k])
            gsub(/"/, "\\(dq", line)
            print ".ti -4n" > file
            print ".B \"" line "\"" > file
        }
        print ".in" > file
    }
    if (kind == "call" || kind == "variable") link_line(file)
    print ".SH DESCRIPTION" > file
    if (description != "") write_prose(file, description)
    else write_prose(file, header_notes[h])
    if (kind == "call") {
        print ".SH RETURN VALUE" > file
        part = comment_part(page_comment[name], "Returns")
        if (part != "") write_prose(file, toupper(substr(part, 1, 1)) substr(part, 2))
        else print "\\fB" name "\\fP returns no value." > file
        print ".SH ERRORS" > file
        write_prose(file, comment_part(page_comment[name], "Errors"))
        print ".PP" > file
        write_prose(file, "A call that fails sets its code (a `DoorError`) in `last_error` of " \
                          "door_control (in the session's thread) and in the calling thread's own " \
                          "door_last_error, the text of which door_error_text gives; a call that " \
                          "succeeds may leave the code as it was, as errno is left.")
        part = comment_part(page_comment[name], "Example")
        if (part != "") {
            print ".SH EXAMPLE" > file
            write_prose(file, part)
        }
    }
    if (description != "" && header_notes[h] != "") {
        print ".SH NOTES" > file
        print "From \\fI<tessaline/" h_base(h) ">\\fP:" > file
        print ".PP" > file
        write_prose(file, header_notes[h])
    }
    print ".SH SEE ALSO" > file
    sep = ""
    for (i = 1; i <= page_count; i++) {
        other = page_order[i]
        if (other == name || page_header[other] != h) continue
        printf "%s.BR %s (3)", sep, other > file
        sep = ",\n"
    }
    printf "%s.BR tessaline (3)\n", sep > file
    close(file)
}

function h_base(h,    n, parts) {
    n = split(h, parts, "/")
    return parts[n]
}

function write_overview(    file, j, h, i, name, any) {
    current_page = "tessaline"
    file = out "/tessaline.3"
    title_line(file, "tessaline")
    print ".SH NAME" > file
    print "tessaline \\- the door kit for bulletin-board systems" > file
    synopsis_head(file)
    link_line(file)
    print ".SH DESCRIPTION" > file
    write_prose(file, header_notes[header_order[1]])
    print ".PP" > file
    print "Every call and type below has a page of its own." > file
    for (j = 2; j <= header_count; j++) {
        h = header_order[j]
        printf ".SS <tessaline/%s>\n", h_base(h) > file
        write_prose(file, header_notes[h])
        for (i = 1; i <= page_count; i++) {
            name = page_order[i]
            if (page_header[name] != h) continue
            print ".TP" > file
            print ".BR " name " (3)" > file
            print roff_escape(summary(name, page_comment[name])) > file
        }
        if (header_constants[h] != "") {
            print ".PP" > file
            print "Constants:" > file
            print ".RS 4" > file
            write_code(file, header_constants[h])
            print ".RE" > file
        }
    }
    print ".SH SEE ALSO" > file
    print ".BR quib (1)," > file
    print ".BR tessaline\\-console (1)," > file
    print ".BR pkg\\-config (1)" > file
    print ".PP" > file
    print "The guide for door authors and the example doors, in" > file
    print "\\fI/usr/share/doc/tessaline/\\fP (under the prefix the kit was installed in)." > file
    close(file)
}

END {
    if (failed) exit 1
    if (out == "") { print "section3.awk: no output directory (-v out=DIR)" > "/dev/stderr"; exit 1 }
    for (i = 1; i <= page_count; i++) if (page_kind[page_order[i]] == "call") check_call(page_order[i])
    if (failed) exit 1
    for (i = 1; i <= page_count; i++) write_page(page_order[i])
    write_overview()
    for (name in alias_of) print name, alias_of[name] > (out "/aliases")
    close(out "/aliases")
}
