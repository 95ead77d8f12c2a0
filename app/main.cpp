// folivane-desktop: the desktop application. Everything happens in `run`,
// which hands this thread to the window's event loop and ends the process
// when that loop ends.
#include <malloc.h>

#include "desktop/startup.hpp"

namespace folivane_desktop {

// A page picture is a fresh buffer of several megabytes on every render. By
// default glibc maps such a buffer on its own and unmaps it when freed, and
// hands the top of the heap back once 128 KiB are free, so the next render
// faults every page of its picture and display list in again (an A4 page at
// scale 2 rendered in 25-31 ms instead of 14-16 ms). Pictures under 64 MiB
// now come from the heap, which keeps up to 256 MiB of freed memory for the
// next render.
void keep_render_memory() {
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

[[noreturn]] void main(int argc, char** argv) {
    keep_render_memory();
    folivane_lib::run(argc, argv);
}

}  // namespace folivane_desktop

int main(int argc, char** argv) { folivane_desktop::main(argc, argv); }
