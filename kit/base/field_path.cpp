// Whole paths kept beside the control-block fields that hold what fits.
#include "kit/base/field_path.h"

#include <cstring>
#include <string>

#include "kit/base/control.h"

namespace tessaline::detail {

namespace {

// One field's whole path and what the field received from it.
struct FieldPathEntry {
    bool set{};
    std::string whole;   // the path as given
    std::string stored;  // what the field received (the path cut to fit)
    std::string source;  // where it came from
};

struct FieldPathState {
    FieldPathEntry entries[FIELD_PATH_COUNT];
};

FieldPathState field_paths;

// A control-block field and its size.
struct FieldRef {
    char* text;
    size_t size;
    const char* name;
};

// The field of a path.
FieldRef field_of(FieldPath which) {
    DoorControl& dc = door_control;
    if (which == FIELD_LOG_FILE_NAME) return {dc.log_file_name, sizeof dc.log_file_name, "log_file_name"};
    return {dc.info_path, sizeof dc.info_path, "info_path"};
}

// True while the field holds what the kit put there.
bool field_unchanged(FieldPath which) {
    const FieldPathEntry& entry = field_paths.entries[which];
    const FieldRef field = field_of(which);
    return entry.set && strncmp(field.text, entry.stored.c_str(), field.size) == 0;
}

}  // namespace

void field_path_set(FieldPath which, const char* value, const char* source) {
    if (value == nullptr) value = "";
    const FieldRef field = field_of(which);
    str_copy(field.text, value, field.size);
    FieldPathEntry& entry = field_paths.entries[which];
    entry.set = true;
    entry.whole = value;
    entry.stored = field.text;
    entry.source = source != nullptr ? source : field.name;
}

const char* field_path_get(FieldPath which) {
    if (field_unchanged(which)) return field_paths.entries[which].whole.c_str();
    return field_of(which).text;
}

const char* field_path_source(FieldPath which) {
    if (field_unchanged(which)) return field_paths.entries[which].source.c_str();
    return field_of(which).name;
}

void field_path_reset() {
    field_paths = FieldPathState{};
}

}  // namespace tessaline::detail
