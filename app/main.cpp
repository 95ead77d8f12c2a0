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
// now come from the heap, which keeps up to 32 MiB of freed memory at its top
// for the next render: a few pictures at scale 2, not the whole transient
// memory of a document's parse or a search's page reads (with 256 MiB kept,
// a 1,300-page manual left the program at about 390 MiB after its first page).
// The heaps are at most four: each worker thread otherwise takes an arena of
// its own, and every arena keeps its own freed memory.
void keep_render_memory() {
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_ARENA_MAX, 4);
}

[[noreturn]] void main(int argc, char** argv) {
    keep_render_memory();
    folivane_lib::run(argc, argv);
}

}  // namespace folivane_desktop

int main(int argc, char** argv) { folivane_desktop::main(argc, argv); }
