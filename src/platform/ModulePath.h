#pragma once
// Where the running program's file is, for the folders kept next to it.

#include <sys/stat.h>

#include <string>
#include <vector>

namespace quill {

// Full path of the executable ("/usr/bin/quill"); empty when it cannot be read.
std::string ModuleFileName();

// The executable's folder with its closing "/" ("/usr/bin/"); "/" when unknown.
std::string ModuleFolder();

// Whether the program may take code or data from the file at `path`: empty
// when it may, else why not. The file (a regular one) and every folder on its
// real path (links followed to where they lead) must be owned by root or this
// user and writable by nobody else. A folder of root's with the sticky bit
// (the temporary folder) passes: nobody can replace what others keep in it.
std::string UntrustedFileReason(const std::string& path);
// The same for a folder and every folder above it.
std::string UntrustedFolderReason(const std::string& folder);
// Why a file or folder with these details (from lstat or fstat) could be
// changed by someone other than root or this user; empty when it cannot.
std::string OthersCanChangeReason(const std::string& path, const struct stat& info);

// Where a file the program ships with (the help page, the sound) is: next to
// the executable in a build tree, else in the installed data folder beside
// it ("<prefix>/bin/quill" looks in "<prefix>/share/quill/"), else in the
// data folder the build was configured for. Empty when none holds a regular
// file of that name, or when the first that does fails UntrustedFileReason
// (said on stderr).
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
// FindFileIn, and the file found must pass UntrustedFileReason: empty with
// the reason in `why` when it does not (`why` stays empty when none is found).
std::string FindTrustedFileIn(const std::vector<std::string>& folders, const std::string& name,
                              std::string& why);

// Loads the module `file` from the first of `folders` that holds it, for the
// rest of the process (what it made runs its code), and returns the address
// of its `entry`. Null when the file is in none of them, fails
// UntrustedFileReason or cannot be loaded, with the reason in `reason` ("the
// <what> module is not installed", or why it was not or could not be loaded).
void* LoadModuleEntry(const std::vector<std::string>& folders, const std::string& file,
                      const char* entry, const std::string& what, std::string& reason);

}  // namespace quill
