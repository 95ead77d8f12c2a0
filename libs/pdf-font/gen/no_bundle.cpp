// The bundle generator links the CMap readers before any bundle exists; it
// never reads a binary CMap, so an empty bundle stands in.
extern "C" {
extern const unsigned char folivane_cmap_bundle_data[1];
extern const unsigned long long folivane_cmap_bundle_size;
const unsigned char folivane_cmap_bundle_data[1] = {0};
const unsigned long long folivane_cmap_bundle_size = 0;
}
