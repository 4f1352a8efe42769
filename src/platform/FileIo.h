#pragma once
// Writing whole buffers to files.

#include <cstddef>
#include <string_view>

namespace quill {

// Writes every byte, going on after interruptions; false on any other error.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace quill
