// Everything of the platform layer: the Windows interfaces the suite is written against.
#pragma once

#include "qvwin/types.h"
#include "qvwin/error.h"
#include "qvwin/memory.h"
#include "qvwin/qvpath.h"
#include "qvwin/qvfault.h"
#include "qvwin/atomic_file.h"
#include "qvwin/file.h"
#include "qvwin/ini.h"
#include "qvwin/registry.h"
#include "qvwin/time.h"
#include "qvwin/thread.h"
#include "qvwin/system.h"
#include "qvwin/msgbox.h"
#include "qvwin/strings.h"
#include "qvwin/module.h"
#include "qvwin/resource.h"
