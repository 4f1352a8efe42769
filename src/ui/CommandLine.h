#pragma once
// The program's command line: --help and --version, which print and end
// before a window is made or the settings are read.

#include <QString>
#include <QStringList>
#include <optional>

namespace quill {

// The application's identity as the desktop knows it: the name of the
// installed desktop entry without ".desktop", the name, the version.
void SetApplicationIdentity();

// True when argv asks only for text (help or version), so the caller can
// answer without a display.
bool AsksForTextOnly(int argc, char** argv);

struct CommandLineOutcome {
    std::optional<int> exitCode;  // set when the program ends here
    QString out;                  // for standard output
    QString err;                  // for standard error
};

// Reads the arguments (the program's name first, Qt's own options already
// taken out). Help and version end with 0; an unknown option or an argument
// ends with 1 and says why; nothing else lets the window start.
CommandLineOutcome ParseCommandLine(const QStringList& arguments);

// ParseCommandLine on the running application's arguments, printed; the exit
// code when the program ends here.
std::optional<int> RunCommandLine();

}  // namespace quill
