#pragma once

// The build runs each test binary once to list its tests, outside CTest's environment and often without
// a display; the GUI application then needs the offscreen platform before main() creates it.

#include <QtGlobal>

inline const bool kOffscreenPlatform =
    qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qputenv("QT_QPA_PLATFORM", "offscreen");
