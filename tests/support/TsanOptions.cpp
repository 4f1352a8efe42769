// Qt is not built with the thread sanitizer and synchronises its painting
// thread pool with futexes the sanitizer cannot see, so the memory its worker
// threads allocate and free looks racy. Interceptor calls from uninstrumented
// libraries are left out; every access of our own code is still checked.
// Without the sanitizer nothing calls this.

extern "C" const char* __tsan_default_options();

extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
