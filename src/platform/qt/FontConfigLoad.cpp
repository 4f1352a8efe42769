/*
 * Runs FcInit on a thread started at construction; whichever of Wait and the destructor comes
 * first joins it.
 */
#include "platform/qt/FontConfigLoad.h"

#include <fontconfig/fontconfig.h>

namespace quill {

CFontConfigLoad::CFontConfigLoad() : thread_([] { FcInit(); }) {}

CFontConfigLoad::~CFontConfigLoad() {
    Wait();
}

void CFontConfigLoad::Wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace quill
