// The engine's network binding is the process-wide one of qv_shell.
#pragma once

#include "qvshell/net_libraries.h"
