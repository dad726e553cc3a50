/*
 * Turns the program's arguments into a request and makes the texts for help, version and usage
 * errors. The reading is one pass that collects file names and the first error, while a help or
 * version request returns at once and drops what was collected. Nothing is printed here: the texts
 * are returned as strings.
 */
#include "command_line.h"

#include "tarvil_version.h"

namespace tarvil {

namespace {

constexpr const char *kUsageLine = "Usage: tarvil [Qt options] [FILE]\n";

} // namespace

CommandLine ReadCommandLine(const std::vector<std::string> &arguments)
{
    CommandLine commandLine;
    std::vector<std::string> files;
    bool optionsEnded = false;
    // Index 0 is the program's name; an empty list gives the default request to open the window.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // A lone "-" and an empty argument are shorter than 2 and count as files. optionsEnded is
        // tested first, so "-- --help" names a file called "--help".
        if (optionsEnded || argument.size() < 2 || argument.front() != '-')
            files.push_back(argument);
        else if (argument == "--")
            optionsEnded = true;
        else if (argument == "--help")
            return {CommandLine::Request::kHelp, std::nullopt, {}};
        else if (argument == "--version")
            return {CommandLine::Request::kVersion, std::nullopt, {}};
        else if (commandLine.error.empty())
            commandLine.error = "unknown option " + argument;
    }
    // An unknown option keeps its message: "a.txt b.txt --foo" reports --foo, not the second file.
    if (commandLine.error.empty() && files.size() > 1)
        commandLine.error = "too many file names: the window opens one file";
    // On an error the file stays unset, even if one was named.
    if (!commandLine.error.empty())
        commandLine.request = CommandLine::Request::kUsageError;
    else if (!files.empty())
        commandLine.file = files.front();
    return commandLine;
}

std::string HelpText()
{
    return std::string(kUsageLine) +
           "\n"
           "Opens the window of Tarvil, which encrypts and decrypts Windows-1251 text\n"
           "with a keyed letter shift. FILE is loaded into the upper pane once the\n"
           "window shows: as UTF-8 when it starts with a byte order mark or is valid\n"
           "UTF-8 with a character beyond ASCII, else as Windows-1251 bytes.\n"
           "\n"
           "      --help     show this text\n"
           "      --version  show the version\n"
           "      --         every argument after it is a file name\n"
           "\n"
           "Qt's own options work too, such as -platform NAME and -style NAME.\n"
           "tarvil-cipher does the same for files and pipes.\n";
}

std::string VersionText()
{
    return std::string("tarvil ") + kVersion +
           "\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string UsageErrorText(const std::string &error)
{
    // kUsageLine ends its own line, so the hint starts on a new one.
    return "tarvil: " + error + "\n" + kUsageLine + "Try 'tarvil --help' for more information.\n";
}

} // namespace tarvil
