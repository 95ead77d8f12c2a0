// fontconfig (2.14 here) leaks a few hundred bytes once per process while
// FcInit reads the system's configuration files: blocks its XML handlers
// allocate and never keep. The XFA fonts call FcInit once, on the first
// template that names a typeface, so LeakSanitizer reported those bytes at
// the exit of every run of a target that resolves template fonts, whatever
// the input. Only leaks from inside that library are left out. Weak, so that
// the targets built into one program (fuzz_seeds) share one definition.
#pragma once

extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
