#pragma once

// Sets CORVANE_SOURCE_DIR and CORVANE_BINARY_DIR to this build's folders unless the caller set them.
void SetTestEnvironment();
