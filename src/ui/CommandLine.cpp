/*
 * Turns the arguments into text to print and an optional exit code. AsksForTextOnly scans the raw
 * argv and needs no application object, ParseCommandLine builds the outcome without printing, and
 * RunCommandLine prints it and returns the code. An outcome with no exit code means the program
 * goes on. SetApplicationIdentity has to come before the version is printed, because that text is
 * read back from QCoreApplication.
 */
#include "ui/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>

#include "base/Version.h"

namespace quill {

void SetApplicationIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("Quill"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(QUILL_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(QUILL_APP_ID));
}

// Only whole words match, and the scan stops at "--", after which words are no longer options: "--
// --help" gives false. Index 0, the program's name, is skipped.
bool AsksForTextOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            return false;
        }
        for (const char* option : {"-h", "--help", "-v", "--version"}) {
            if (std::strcmp(arg, option) == 0) {
                return true;
            }
        }
    }
    return false;
}

CommandLineOutcome ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("IRC client for small screens"));
    // "-platform" is one word, as Qt's own options are, not seven letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Our own help option: the built-in one also offers Qt's list of options.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version and exits."));
    parser.addOption(help);
    parser.addOption(version);

    CommandLineOutcome outcome;
    // constFirst() must not be called on an empty list, hence the fixed name as a fallback.
    const QString hint =
        QStringLiteral("Try '%1 --help' for the options.\n")
            .arg(arguments.isEmpty() ? QStringLiteral("quill") : arguments.constFirst());
    // parse() reports an error back, where process() would print and exit by itself. Errors are
    // looked at first, so an unknown option beside --help ends with 1; help in turn goes before
    // version.
    if (!parser.parse(arguments)) {
        outcome.err = parser.errorText() + QLatin1Char('\n') + hint;
        outcome.exitCode = 1;
    } else if (parser.isSet(help)) {
        outcome.out = parser.helpText();
        outcome.exitCode = 0;
    } else if (parser.isSet(version)) {
        outcome.out = QCoreApplication::applicationName() + QLatin1Char(' ') +
                      QCoreApplication::applicationVersion() + QLatin1Char('\n');
        outcome.exitCode = 0;
    } else if (!parser.positionalArguments().isEmpty()) {
        outcome.err = QStringLiteral("Unexpected argument '%1'.\n")
                          .arg(parser.positionalArguments().constFirst()) +
                      hint;
        outcome.exitCode = 1;
    }
    return outcome;
}

std::optional<int> RunCommandLine() {
    const CommandLineOutcome outcome = ParseCommandLine(QCoreApplication::arguments());
    // An empty text prints nothing, so both streams can be written without a test. The byte array
    // from toLocal8Bit() lives until the end of the statement, long enough for fputs.
    std::fputs(outcome.out.toLocal8Bit().constData(), stdout);
    std::fputs(outcome.err.toLocal8Bit().constData(), stderr);
    std::fflush(stdout);
    return outcome.exitCode;
}

}  // namespace quill
