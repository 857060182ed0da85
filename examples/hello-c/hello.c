/* Hello in C: greets the caller by name, tells the time left and gives him
 * thirty seconds to press a key before returning to the BBS. */
#include <tessaline/tessaline.h>

/* Runs at the start of door_exit, whatever ends the call: the place for a
 * door's own last words in its log. */
static void say_goodbye(void) {
    if (door_exit_reason() != EXIT_BY_DOOR) door_log_write("Hello was ended by the kit");
}

int main(int argc, char** argv) {
    str_copy(door_control.program_name, "Hello-C", sizeof door_control.program_name);
    door_parse_cmd_line(argc, argv);
    door_use_standard_services(); /* configuration file, log, status line */
    door_control.before_exit_hook = say_goodbye;
    door_init();

    door_printf("`bright white`Hello, ");
    door_disp_str(door_control.user_name); /* the caller's own text: sent as it stands */
    door_printf("!\r\n`cyan`You have %d minutes left.\r\n", door_control.time_left);
    door_printf("`grey`Press any key within 30 seconds to return to the BBS.");
    uint16_t key = door_wait_key(30000);
    if (key == DOOR_KEY_NONE) door_printf("\r\nToo slow, but goodbye all the same.\r\n");
    door_exit(0, false);
    return 0;
}
