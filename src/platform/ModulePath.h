#pragma once
// Where the running program's file is, for the folders kept next to it.

#include <string>

namespace quill {

// Full path of the executable ("/usr/bin/quill"); empty when it cannot be read.
std::string ModuleFileName();

// The executable's folder with its closing "/" ("/usr/bin/"); "/" when unknown.
std::string ModuleFolder();

}  // namespace quill
