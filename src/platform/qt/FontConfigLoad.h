#pragma once
// The system's font configuration (dozens of files to parse, the font caches
// to map) is what the window's first measured text waits for longest. Loaded
// on a thread of its own while the application object connects to the
// display, it is ready by the time the window is built.

#include <thread>

namespace quill {

class CFontConfigLoad final {
public:
    CFontConfigLoad();
    ~CFontConfigLoad();  // waits, as Wait does
    CFontConfigLoad(const CFontConfigLoad&) = delete;
    CFontConfigLoad& operator=(const CFontConfigLoad&) = delete;

    // Once the application object is made, before the first font is used:
    // two threads loading it at once would each do the whole work.
    void Wait();

private:
    std::thread thread_;
};

}  // namespace quill
