#pragma once

// The unit Tarn.Utils: file, folder and operating-system utilities.

#include "core/utils_encoding.h"
#include "core/utils_files.h"
#include "core/utils_logtail.h"
#include "core/utils_system.h"
#include "core/utils_text.h"
