// Export marker of qv_shell: only what carries it is visible outside the library.
#pragma once

#define QVUI_API __attribute__((visibility("default")))
