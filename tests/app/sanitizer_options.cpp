// Defaults for the sanitizer runtimes in this folder's test programs (unused in builds
// without sanitizers). The toolkit libraries are not instrumented: the thread sanitizer
// cannot see their locks, so it is told to report races in our own code only. The leak
// checker is told about blocks that fontconfig and libdbus still hold when a process ends
// through exit without tearing the toolkit down (lsan_suppressions.txt lists the same for
// the shipped program).
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
