// Tessaline: the door kit. A door includes this one header.
//
//   control.h      the control block `door_control` and str_copy
//   session.h      command line, standard services, start-up, kernel, exit
//   output.h       output, colours, door_printf
//   input.h        keys, prompted input, paging the sysop
//   keys.h         key words of the sysop's keys and extended keys
//   display.h      display files and hot-key menus
//   status.h       the sysop's status line and its personalities
//   log.h          the activity log
//   sysop.h        chat and running programs
//   shared_file.h  data files shared by every node, under a lock
//   timer.h        timers on the 55 ms clock tick
//   check.h        the dry run (-CHECK) and the door's lines in it
#pragma once

#include <tessaline/export.h>
#include <tessaline/control.h>
#include <tessaline/display.h>
#include <tessaline/input.h>
#include <tessaline/keys.h>
#include <tessaline/log.h>
#include <tessaline/output.h>
#include <tessaline/session.h>
#include <tessaline/shared_file.h>
#include <tessaline/status.h>
#include <tessaline/sysop.h>
#include <tessaline/timer.h>
#include <tessaline/check.h>
