#include "command_line.h"
#include "core_dumps.h"
#include "f_about.h"
#include "main_form.h"
#include "tarvil_application.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Prints the answer to --help, --version or a wrong command line and gives
// the exit code.
int Answer(const tarvil::CommandLine &commandLine)
{
    using Request = tarvil::CommandLine::Request;
    if (commandLine.request == Request::kUsageError) {
        std::fputs(tarvil::UsageErrorText(commandLine.error).c_str(), stderr);
        return 2;
    }
    const std::string text = commandLine.request == Request::kHelp ? tarvil::HelpText() : tarvil::VersionText();
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("tarvil: cannot write to standard output\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    tarvil::KeepMemoryOutOfCoreDumps();
    using Request = tarvil::CommandLine::Request;
    // --help and --version need no display: they are answered before Qt looks for one.
    const tarvil::CommandLine early = tarvil::ReadCommandLine({argv, argv + argc});
    if (early.request == Request::kHelp || early.request == Request::kVersion)
        return Answer(early);

    tarvil::TarvilApplication application(argc, argv);
    // QApplication has taken its own options, such as -style, out of argv.
    const tarvil::CommandLine commandLine = tarvil::ReadCommandLine({argv, argv + argc});
    if (commandLine.request == Request::kUsageError)
        return Answer(commandLine);
    tarvil::TMainForm mainForm;
    // Owned by the main window; hidden until "О программе..." shows it.
    mainForm.SetAboutBox(new tarvil::TAboutBox(&mainForm));
    mainForm.CentreOnDesktop();
    mainForm.show();
    mainForm.LoadFileOfArguments({argv, argv + argc});
    return application.exec();
}
