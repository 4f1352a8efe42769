// The ident request reader: any request gets one reply line within the
// protocol's bound.

#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "irc/IdentServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quill::fuzz::Require;
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    const std::string reply = quill::CIdentServer::BuildReply(request, "UNIX", "quill");
    Require(reply.size() + 2 <= 512, "a reply line fits in 512 bytes");
    Require(reply.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
            "one reply line");
    return 0;
}
