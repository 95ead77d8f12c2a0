// The 50 host natives driven by the input over a fixed merged form: each
// call is a native number, an argument count and per argument a number
// picked from a table of awkward values (ids, the generation, NaN, the
// infinities, 1e300, -1, large counts) and a text (a name of the form, a
// path, a comma list with junk, or bytes of the input). No call may crash
// or throw, and the host's own memory stays under its caps.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "pdf_xfa/js_runtime/sandbox_backend/host_natives.hpp"
#include "xfa_script_fixture.hpp"

using namespace pdf_xfa::js_runtime;
using xfa_js_sandboxed::engine::Arg;
using xfa_js_sandboxed::engine::Args;

namespace {

struct Reader {
    std::string_view rest;
    std::uint8_t byte() {
        if (rest.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest.front());
        rest.remove_prefix(1);
        return b;
    }
    std::string text(std::size_t most) {
        // The length byte is taken first: as one expression with
        // `rest.size()` the size could be read before the byte left, and the
        // prefix removed would be one byte longer than what is left.
        const std::size_t wanted = byte() % (most + 1);
        const std::size_t n = std::min(wanted, rest.size());
        std::string out(rest.substr(0, n));
        rest.remove_prefix(n);
        return out;
    }
};

void within(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& fixture = xfa_script_fuzz::fixture();
    FormTree tree = fixture.form.tree;
    auto h = std::make_shared<host::HostBindings>();
    h->reset_per_document();
    h->set_form_handle(&tree, fixture.form.root);
    h->data_dom = fixture.data.get();
    h->declared_subform_names = {"order", "ghost"};
    const auto natives = sandbox_backend::host_natives(h);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    static const char* const ACTIVITIES[] = {"initialize", "calculate", "click", "preSave", "docReady", ""};
    static const char* const TEXTS[] = {"Row",
                                        "Qty",
                                        "order.Row[*].Qty",
                                        "$data.form1.order.Row[*]",
                                        " 3,x,4 ,-1",
                                        "min",
                                        "max",
                                        "initial",
                                        "hidden",
                                        " OPEN ",
                                        "group,x",
                                        "choice"};
    Reader in{std::string_view(reinterpret_cast<const char*>(data), size)};
    const std::size_t base = tree.size();
    for (int call = 0; !in.rest.empty() && call < 400; ++call) {
        if (call % 32 == 0) {
            const std::uint8_t pick = in.byte();
            const char* activity = ACTIVITIES[pick % std::size(ACTIVITIES)];
            h->reset_per_script(pick % tree.size(), *activity ? std::optional<std::string>(activity) : std::nullopt);
            h->interactive = (pick & 0x40) != 0;
            h->presave_open = (pick & 0x80) != 0;
        }
        const std::uint8_t native = in.byte() % natives.size();
        const std::size_t argc = in.byte() % 5;
        Args args;
        for (std::size_t i = 0; i < argc; ++i) {
            const std::uint8_t kind = in.byte();
            const double gen = static_cast<double>(h->generation);
            const double numbers[] = {
                static_cast<double>(kind % tree.size()), gen, gen - 1, nan, inf, -inf, 1e300, -1, 255, 4096, 0.5,
                static_cast<double>(tree.size() + kind)};
            Arg a;
            a.number = numbers[kind % std::size(numbers)];
            a.present = (kind & 0x80) == 0 || i < 2;
            a.text = (kind & 0x40) ? in.text(24) : std::string(TEXTS[(kind >> 2) % std::size(TEXTS)]);
            // Now and then a long text, to meet the caps.
            if ((kind & 0x3f) == 0x3f) a.text.assign(static_cast<std::size_t>(in.byte()) * 8192, 'x');
            args.push_back(std::move(a));
        }
        (void)natives[native].second(args);
        within(h->script_ops <= host::SCRIPT_OPS_LIMIT);
        within(h->form_writes <= host::FORM_WRITES_LIMIT);
        within(h->script_text_bytes <= host::MAX_SCRIPT_TEXT_BYTES);
        within(h->cloned_nodes <= std::min(host::CLONE_FACTOR * base, host::MAX_CLONED_NODES));
        within(tree.size() == base + h->cloned_nodes);
    }
    h->set_form_handle(nullptr, fixture.form.root);
    return 0;
}
