// Request paths of the page through the asset resolution and the content-type
// decision: every path gets an answer, and it is one of the table's assets.
#include "folivane_context/assets.hpp"

#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace folivane_context;

namespace {

// Builds the asset list that the fuzz target serves from: each key's content is "content of " plus
// the key itself, so an answer can be checked from its key alone.
struct Table {
    std::vector<std::string> keys{"/assets/index-A.css", "/assets/index-B.js", "/docs/index.html",  "/favicon.svg",
                                  "/guide.html",         "/index.html",        "/releases/.gitkeep"};
    std::vector<std::string> streams;
    std::vector<EmbeddedAsset> assets;

    Table() {
        for (const auto& key : keys) {
            std::string content = "content of " + key;
            std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
            // Goes in as the buffer's capacity and comes back as the compressed length, which the
            // resize below cuts the string to.
            std::size_t size = out.size();
            BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, content.size(),
                                  reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                  reinterpret_cast<std::uint8_t*>(out.data()));
            out.resize(size);
            streams.push_back(out);
        }
        // Runs only after streams is full: a push_back that reallocates can move short strings'
        // bytes and leave earlier data pointers dangling. The last value is the uncompressed
        // length, 22 for "/index.html".
        for (std::size_t i = 0; i < keys.size(); ++i)
            assets.push_back({keys[i], reinterpret_cast<const unsigned char*>(streams[i].data()), streams[i].size(),
                              ("content of " + keys[i]).size()});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and reused afterwards; source is constructed from table's assets,
    // so table comes first.
    static const Table table;
    static const EmbeddedAssets source(table.assets);
    static const SecurityPolicy policy = release_policy(std::nullopt);
    std::string_view path(reinterpret_cast<const char*>(data), size);
    AssetAnswer answer = serve_asset(source, path, policy);
    // Even an unknown path must yield status 200 and the decompressed content of the key reported.
    if (answer.status != 200 || answer.body != "content of " + answer.key || answer.content_type.empty()) std::abort();
    (void)content_type_for(path, path);
    return 0;
}
