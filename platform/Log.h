#pragma once
// The diagnostic switch: silent by default; with NOXEL_LOG=1 in the environment each call writes
// one line to stderr, naming the culprit (which picture, which file, which request).

namespace platform {

bool LogEnabled();
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
