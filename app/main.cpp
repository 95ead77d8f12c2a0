// folivane-desktop: the desktop application. Everything happens in `run`,
// which hands this thread to the window's event loop and ends the process
// when that loop ends.
#include "desktop/startup.hpp"

namespace folivane_desktop {

[[noreturn]] void main(int argc, char** argv) { folivane_lib::run(argc, argv); }

}  // namespace folivane_desktop

int main(int argc, char** argv) { folivane_desktop::main(argc, argv); }
