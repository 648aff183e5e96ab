// The setting that names the one port to use.
#pragma once

// The environment variable the walk reads (port_walk.h): never a path, only
// a name the table's backends know.
inline constexpr const char* PORT_SETTING = "SYNTHLOADER_PORT";
