// Repairs of the colour run that are not written yet. Each is called in its
// place, so that the run's order stays as it will be, and changes nothing.
#include "steps.hpp"

namespace pdf_manip::pdfa_colorspace {

void fix_device_colorspaces_in_deep_structures(Document&, const ColorRunState&) {}
std::uint64_t normalize_separation_colorspaces(Document&, const ColorRunState&) { return 0; }
std::uint64_t replace_device_separation_alternates(Document&, const ColorRunState&) { return 0; }

}  // namespace pdf_manip::pdfa_colorspace
