// Giving up what the program was started with, once the port is open.
#pragma once

// The set-user-ID and set-group-ID ids go back to the invoking user's
// (real, effective and saved alike), and every capability goes: permitted,
// effective, inheritable and ambient. An open device and an I/O permission
// both survive this. 0, or the errno of the step that failed.
int give_up_privileges();
