#pragma once
// What another application's interface is built on, read from its bundle on disk.
#include <optional>
#include <string>

#include "platform/workspace.h"

namespace norv {

enum class NorvAppEngine { native, electron, chromium };

namespace NorvAppEngineInfo {
inline constexpr const char* electronFrameworkPath = "Contents/Frameworks/Electron Framework.framework";
inline constexpr const char* frameworksPath = "Contents/Frameworks";
inline constexpr const char* rendererHelperSuffix = " Helper (Renderer).app";
// Reads the disk on every call; nothing is cached.
NorvAppEngine detect(FileSystem* files, const std::optional<std::string>& bundlePath);
const char* name(NorvAppEngine engine);
}  // namespace NorvAppEngineInfo

}  // namespace norv
