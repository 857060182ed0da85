// Hello: the smallest door. Greets the caller by name, tells the time left
// and waits for a key before returning to the BBS.
#include <tessaline/tessaline.h>

int main(int argc, char** argv) {
    str_copy(door_control.program_name, "Hello");
    door_parse_cmd_line(argc, argv);
    door_use_standard_services();  // configuration file, log, status line
    door_init();

    door_printf("`bright white`Hello, ");
    door_disp_str(door_control.user_name);  // the caller's own text: sent as it stands
    door_printf("!\r\n`cyan`You have %d minutes left.\r\n", door_control.time_left);
    door_printf("`grey`Press any key to return to the BBS.");
    door_get_key(1);
    door_exit(0, false);
}
