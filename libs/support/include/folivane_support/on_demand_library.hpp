#pragma once
// A shared library opened when a feature first needs it rather than by the
// dynamic loader at start-up. Libraries that only one rare command uses (the
// workbook writer, the font subsetter) cost every run of every program that
// links them: their own relocations, which Debian binds eagerly, and those of
// everything they bring along (the workbook writer alone brings a second
// copy of libcrypto). Opened here, they cost nothing until used.
#include <expected>
#include <string>

namespace folivane_support {

class OnDemandLibrary {
public:
    // Opens SONAME (its symbols stay local to it); the error names the
    // library and carries the loader's message. The library stays loaded
    // for the rest of the process.
    static std::expected<OnDemandLibrary, std::string> open(const char* soname);

    // Points SLOT at the library's function NAME; a name the library lacks
    // leaves SLOT null and is reported by status().
    template <class Fn>
    void bind(Fn*& slot, const char* name) {
        slot = reinterpret_cast<Fn*>(symbol(name));
    }

    // Whether every bind() found its function; else the first missing name.
    std::expected<void, std::string> status() const;

private:
    OnDemandLibrary(void* handle, const char* soname) : handle_(handle), soname_(soname) {}
    void* symbol(const char* name);

    void* handle_;
    std::string soname_;
    std::string missing_;
};

}  // namespace folivane_support
