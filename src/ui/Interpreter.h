#pragma once
// The typed-command interpreter: a line from the input line, a macro or the
// connect commands, run as a message for the current tab or as a command.
// The command forms are one table in Interpreter.cpp, a typed command one row
// of it. Reading a line needs nothing but the line; running it needs the main
// window. UI thread only.

#include <cstdint>

#include "base/WideString.h"

namespace quill {

class CMainFrame;
class CInterpreter;  // one run of a line against the window (Interpreter.cpp)

// What a line leaves in the input line it was typed into.
enum class LineOutcome {
    Clear,  // done: the input line is emptied
    Keep,   // the text stays, without a sound
    Beep,   // wrong or missing argument: the asterisk beep, the text stays
};

// One typed command: a row of the command table. The word is typed after the
// prefix, its first letter in either case and the rest exactly as written.
struct CommandForm {
    // What must follow the word for the row to match.
    enum class End : uint8_t {
        Blank,       // a blank; the argument starts after it
        Anything,    // not examined: the character after the word is skipped
        BlankOrEnd,  // a blank, or the end of the line
    };
    // What the argument must hold before the handler runs; else the line beeps.
    enum class Needs : uint8_t {
        Nothing,        // the argument may be empty
        Argument,       // a non-empty argument
        TargetAndText,  // "target text", both parts non-empty
    };
    // What the command does while the System tab is the current one.
    enum class InSystem : uint8_t {
        Runs,
        Keeps,   // nothing happens, the text stays without a sound
        Clears,  // nothing happens, the line is done
    };

    WideStringView word;
    End end;
    bool afterDot;  // "." and "," start it as well as "/"
    Needs needs;
    InSystem inSystem;
    LineOutcome (CInterpreter::*run)(const WideString& argument);
};

// How a line reads, before anything is sent.
struct TypedLine {
    enum class Kind {
        Message,  // text for the current tab
        Command,  // a row of the command table, with its argument
        Raw,      // a line for the server as it stands, without its prefix
        Nothing,  // a command letter with a word no row has: nothing happens
    };
    Kind kind = Kind::Message;
    const CommandForm* form = nullptr;  // the row, for a command
    WideString text;                    // the message, the argument or the raw line
};

// Reads a line as the interpreter would; needs no window.
TypedLine ReadTypedLine(WideStringView line);

// Runs one line in the window's current tab: cut at a NUL and to the
// interpreter's limit; a line with a line break is refused as a whole.
LineOutcome RunTypedLine(CMainFrame& frame, WideStringView line);

}  // namespace quill
