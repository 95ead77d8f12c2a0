// folivane-tool: a measurement and debugging program for developers.
#include <fmt/format.h>
#include <openssl/crypto.h>

#include <cstring>
#include <span>
#include <string_view>

#include "folivane_lib/image_decoders.hpp"
#include "verbs.hpp"

namespace {

int usage() {
    fmt::print(stderr,
               "usage: folivane-tool VERB [ARGS]\n"
               "verbs:\n"
               "  version                        print the program version\n"
               "  info FILE [--password P]       open a PDF and print its page count and repair flags as JSON\n"
               "  walk FILE [--password P]       resolve every object, decode every stream, print counts as JSON\n"
               "  text FILE [--password P] [--first A] [--last B]\n"
               "                                 print the plain text of the pages, each followed by a form feed\n"
               "  rewrite IN OUT [--object-streams] [--password P] [--threads N] [--decrypt | --encrypt-r6 U O]\n"
               "                                 load into the writable model and save a full rewrite\n"
               "  rewrite IN OUT --incremental [--title T] [--password P]\n"
               "                                 append an update section through the open document\n"
               "  images FILE --out DIR [--password P]\n"
               "                                 write the document's images into DIR, print their list as JSON\n"
               "  codec jpx FILE --dump          print the structure of a JPEG 2000 file or codestream as JSON\n"
               "  codec ccitt IN --k K --columns N [--rows R] [--byte-align] [--black-is-1] [--no-eob] --out OUT.pbm\n"
               "                                 decode raw fax-coded bytes to a PBM\n"
               "  extract FILE [--password P] (--text [--json] | --chars N [--json] | --images DIR [--page N])\n"
               "                                 text blocks, positioned characters or images read from the writable model\n"
               "  invoke [--open FILE [--password P]]... [--save OUT] [--keep-going] [--write-recovery] COMMAND JSON ...\n"
               "                                 run commands of the application core; --list shows them\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // OpenSSL's default provider is all the verbs use (digests and AES for
    // encrypted documents, random bytes for new keys), through fetches and the
    // EVP_aes_* accessors. Its default set-up also reads the system
    // configuration file and builds the legacy name tables and the error
    // texts, which took longer than opening a small encrypted document.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS |
                            OPENSSL_INIT_NO_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS,
                        nullptr);
    folivane_lib::install_image_decoders();
    if (argc < 2) return usage();
    std::string_view verb = argv[1];
    const std::span<char*> rest(argv + 2, static_cast<std::size_t>(argc - 2));
    if (verb == "version") {
        fmt::print("folivane-tool {}\n", FOLIVANE_VERSION);
        return 0;
    }
    if (verb == "info") return folivane_tool::run_info(rest);
    if (verb == "walk") return folivane_tool::run_walk(rest);
    if (verb == "interpret") return folivane_tool::run_interpret(rest);
    if (verb == "render") return folivane_tool::run_render(rest);
    if (verb == "rewrite") return folivane_tool::run_rewrite(rest);
    if (verb == "text") return folivane_tool::run_text(rest);
    if (verb == "codec") return folivane_tool::run_codec(rest);
    if (verb == "images") return folivane_tool::run_images(rest);
    if (verb == "extract") return folivane_tool::run_extract(rest);
    if (verb == "invoke") return folivane_tool::run_invoke(rest);
    fmt::print(stderr, "folivane-tool: unknown verb '{}'\n", verb);
    return usage();
}
