#pragma once
// Where the running program's file is, for the folders kept next to it.

#include <string>
#include <vector>

namespace quill {

// Full path of the executable ("/usr/bin/quill"); empty when it cannot be read.
std::string ModuleFileName();

// The executable's folder with its closing "/" ("/usr/bin/"); "/" when unknown.
std::string ModuleFolder();

// Where a file the program ships with (the help page, the sound) is: next to
// the executable in a build tree, else in the installed data folder beside
// it ("<prefix>/bin/quill" looks in "<prefix>/share/quill/"), else in the
// data folder the build was configured for. Empty when none holds a regular
// file of that name.
std::string DataFilePath(const std::string& name);

// The folders DataFilePath looks in, in its order, each ending in "/".
std::vector<std::string> DataFolders();

// Where a module the program loads when it first needs it (the sound player's)
// is: next to the executable in a build tree, else in the installed library
// folder beside it ("<prefix>/bin/quill" looks in "<prefix>/lib/quill/" and
// "<prefix>/<libdir>/quill/"), else in the one the build was configured for.
// Empty when none holds a regular file of that name.
std::string ModuleFilePath(const std::string& name);

// The folders ModuleFilePath looks in, in its order, each ending in "/".
std::vector<std::string> ModuleFolders();

// The first of `folders` (each ending in "/") that holds a regular file
// `name`, joined to it; empty when none does.
std::string FindFileIn(const std::vector<std::string>& folders, const std::string& name);

// Loads the module `file` from the first of `folders` that holds it, for the
// rest of the process (what it made runs its code), and returns the address
// of its `entry`. Null when the file is in none of them or cannot be loaded,
// with the reason in `reason` ("the <what> module is not installed", or why
// it could not be loaded).
void* LoadModuleEntry(const std::vector<std::string>& folders, const std::string& file,
                      const char* entry, const std::string& what, std::string& reason);

}  // namespace quill
