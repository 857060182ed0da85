// Entry and main menu of the voting door.
#include "app/quib.h"

#include "kit/tessaline.h"

int quib_main(int argc, char** argv) {
    str_copy(door_control.program_name, "Quib");
    str_copy(door_control.program_version, "Version 6.00");
    door_parse_cmd_line(argc, argv);
    str_copy(door_control.log_file_name, "QUIB.LOG");
    return 0;
}
