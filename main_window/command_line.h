#pragma once

// What the program's command line asks for: plain C++.

#include <optional>
#include <string>
#include <vector>

namespace tarvil {

struct CommandLine {
    enum class Request { kOpenWindow, kHelp, kVersion, kUsageError };
    Request request = Request::kOpenWindow;
    std::optional<std::string> file; // loaded once the window shows
    std::string error;               // what is wrong, for kUsageError
};

// Reads the arguments after the program's name, once Qt has taken its own
// options out. "--help" and "--version" win wherever they stand before "--";
// any other option (an argument that starts with "-" and is more than "-")
// is an error, and so is a second file; after "--" every argument is a file.
CommandLine ReadCommandLine(const std::vector<std::string> &arguments);

// What --help and --version print, and what a usage error prints.
std::string HelpText();
std::string VersionText();
std::string UsageErrorText(const std::string &error);

} // namespace tarvil
