#include <cstdio>

int main() {
    std::puts("Quill: the engine is built, but there is no window yet.");
    return 0;
}
