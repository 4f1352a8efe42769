// Qt is not built with the thread sanitizer and synchronises its painting
// thread pool with futexes the sanitizer cannot see, so the memory its worker
// threads allocate and free looks racy. Interceptor calls from uninstrumented
// libraries are left out; every access of our own code is still checked.
// Without the sanitizer nothing calls this.

extern "C" const char* __tsan_default_options();

extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}

// QScroller::grabGesture registers a gesture recognizer for each widget that
// Qt's gesture manager only marks obsolete when the widget goes and frees at
// a point a test program never reaches; the leak checker reports them. Our own
// allocations are still checked.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:QScroller::grabGesture\n";
}
