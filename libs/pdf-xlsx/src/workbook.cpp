/*
 * Builds a workbook through function pointers looked up in libxlsxwriter at run time and hands the
 * finished file back as bytes. A State ties together the pointer table, the scratch folder and the
 * open lxw_workbook; the Workbook methods work on it and turn an lxw_error into the writer's own
 * text. Properties, worksheets and cells must come before save, which closes and frees the
 * writer's workbook and with it the worksheets that Sheet handles point to. The folder goes last,
 * with the State.
 */
#include "pdf_xlsx/workbook.hpp"

#include <fmt/format.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "folivane_objkit/error.hpp"
#include "folivane_support/on_demand_library.hpp"

namespace pdf_xlsx::workbook {

namespace fs = std::filesystem;

namespace {

// decltype takes each signature from the writer's header without referring to the symbol, so
// nothing here has to be linked. A further function needs both a field here and a bind line in
// xlsxwriter(); without the latter its pointer stays null.
struct XlsxWriter {
    decltype(&::workbook_new_opt) workbook_new_opt;
    decltype(&::workbook_close) workbook_close;
    decltype(&::workbook_set_properties) workbook_set_properties;
    decltype(&::workbook_validate_sheet_name) workbook_validate_sheet_name;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet;
    decltype(&::worksheet_write_number) worksheet_write_number;
    decltype(&::worksheet_write_string) worksheet_write_string;
    decltype(&::worksheet_set_column) worksheet_set_column;
    decltype(&::lxw_strerror) lxw_strerror;
};

const std::expected<XlsxWriter, std::string>& xlsxwriter() {
    // Runs once, on the first call. The outcome is kept either way: after a failed load every
    // later create() gets the same error without another try.
    static const auto loaded = []() -> std::expected<XlsxWriter, std::string> {
        auto lib = folivane_support::OnDemandLibrary::open(FOLIVANE_XLSXWRITER_SONAME);
        if (!lib) return std::unexpected(lib.error());
        XlsxWriter api{};
        lib->bind(api.workbook_new_opt, "workbook_new_opt");
        lib->bind(api.workbook_close, "workbook_close");
        lib->bind(api.workbook_set_properties, "workbook_set_properties");
        lib->bind(api.workbook_validate_sheet_name, "workbook_validate_sheet_name");
        lib->bind(api.workbook_add_worksheet, "workbook_add_worksheet");
        lib->bind(api.worksheet_write_number, "worksheet_write_number");
        lib->bind(api.worksheet_write_string, "worksheet_write_string");
        lib->bind(api.worksheet_set_column, "worksheet_set_column");
        lib->bind(api.lxw_strerror, "lxw_strerror");
        // Asked once after all the bindings, so a table is handed out only when the library
        // reports no failure.
        if (auto found = lib->status(); !found) return std::unexpected(found.error());
        return api;
    }();
    return loaded;
}

// A private folder for the writer's files, removed with everything in it.
// The writer makes, fills, reads back and deletes one file a worksheet, and a
// table export can have thousands of worksheets: in the session's runtime
// folder (memory, private to the user) that costs about a tenth of the export
// less than in a temporary folder on disk, which is the fallback.
class ScratchDir {
public:
    static std::expected<ScratchDir, std::string> make() {
        std::vector<fs::path> bases;
        // Only an absolute path is taken; an unset, empty or relative variable leaves the
        // temporary folder as the sole base.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
            bases.emplace_back(runtime);
        std::error_code ec;
        fs::path temp = fs::temp_directory_path(ec);
        bases.push_back(ec ? fs::path("/tmp") : std::move(temp));
        int failed = 0;
        for (const fs::path& base : bases) {
            // mkdtemp replaces the six X in place, so the string must be writable and afterwards
            // holds the real path. It creates the folder for the user alone.
            std::string pattern = (base / "folivane-xlsx-XXXXXX").string();
            if (::mkdtemp(pattern.data())) return ScratchDir(pattern);
            // Overwritten by each base in turn: when all fail, the error reported is the last
            // one's.
            failed = errno;
        }
        return std::unexpected(folivane_objkit::error::IoError::from_errno(failed).message);
    }
    // The source is left with an empty path, which its destructor skips; otherwise the moved-from
    // object in create() would delete the folder the State has just taken over.
    ScratchDir(ScratchDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ScratchDir& operator=(ScratchDir&&) = delete;
    ~ScratchDir() {
        if (path_.empty()) return;
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor; the result is dropped.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    explicit ScratchDir(fs::path p) : path_(std::move(p)) {}
    fs::path path_;
};

}  // namespace

struct Workbook::State {
    // Points into the static table of xlsxwriter(), so the State doesn't own it.
    const XlsxWriter* api = nullptr;
    ScratchDir scratch;
    std::string file;
    std::string tmpdir;
    lxw_workbook* workbook = nullptr;

    explicit State(ScratchDir dir) : scratch(std::move(dir)) {}
    // This body runs before the members are destroyed, so the workbook is closed while scratch
    // still holds its folder. After save() the pointer is null and only the folder is left to
    // remove.
    ~State() {
        // Closing frees the workbook; one left open still has to be closed
        // before its folder goes.
        if (workbook != nullptr) api->workbook_close(workbook);
    }
    std::string error_text(lxw_error e) const { return api->lxw_strerror(e); }
    // The writer takes 32-bit rows and 16-bit columns: a cell beyond the
    // sheet gets its own range error, not a wrapped number.
    std::expected<void, std::string> in_sheet(std::size_t row, std::size_t column) const {
        // Column 16,383 passes and 16,384 fails. Without the test, column 65,536 would be cast to
        // 0 and overwrite the first cell of the row.
        if (row > MAX_ROW || column > MAX_COLUMN)
            return std::unexpected(error_text(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
        return {};
    }
};

Workbook::Workbook(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, like the destructor, because unique_ptr needs the complete State to delete it. A
// moved-from Workbook has no State, and its other methods must not be called.
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

std::expected<Workbook, std::string> Workbook::create() {
    const auto& api = xlsxwriter();
    // The library comes before the folder, so a failed load leaves nothing on disk.
    if (!api) return std::unexpected(api.error());
    auto scratch = ScratchDir::make();
    if (!scratch) return std::unexpected(scratch.error());
    auto state = std::make_unique<State>(std::move(*scratch));
    state->api = &*api;
    state->file = (state->scratch.path() / "workbook.xlsx").string();
    state->tmpdir = state->scratch.path().string();
    lxw_workbook_options options{};
    // The writer then keeps the cells in memory until closing, and callers may fill them in any
    // order; its constant-memory mode would demand row after row.
    options.constant_memory = LXW_FALSE;
    options.tmpdir = state->tmpdir.data();
    state->workbook = api->workbook_new_opt(state->file.c_str(), &options);
    // Returning destroys the State, which removes the folder; the null workbook is not closed.
    if (state->workbook == nullptr) return std::unexpected(std::string("the workbook could not be created"));
    return Workbook(std::move(state));
}

std::expected<void, std::string> Workbook::set_created(std::int64_t unix_seconds) {
    lxw_doc_properties properties{};
    properties.created = static_cast<time_t>(unix_seconds);
    if (const lxw_error e = state_->api->workbook_set_properties(state_->workbook, &properties); e != LXW_NO_ERROR)
        return std::unexpected(state_->error_text(e));
    return {};
}

std::expected<Workbook::Sheet, std::string> Workbook::add_worksheet(std::string_view name) {
    const std::string n(name);
    if (const lxw_error e = state_->api->workbook_validate_sheet_name(state_->workbook, n.c_str()); e != LXW_NO_ERROR)
        return std::unexpected(state_->error_text(e));
    lxw_worksheet* sheet = state_->api->workbook_add_worksheet(state_->workbook, n.c_str());
    // No lxw_error comes with a null worksheet, so the name itself serves as the error text.
    if (sheet == nullptr) return std::unexpected(n);
    return Sheet(sheet);
}

std::expected<void, std::string> Workbook::write_number(Sheet sheet, std::size_t row, std::size_t column,
                                                        double value) {
    if (auto in = state_->in_sheet(row, column); !in) return in;
    const lxw_error e =
        state_->api->worksheet_write_number(static_cast<lxw_worksheet*>(sheet.handle_), static_cast<lxw_row_t>(row),
                                            static_cast<lxw_col_t>(column), value, nullptr);
    if (e != LXW_NO_ERROR) return std::unexpected(state_->error_text(e));
    return {};
}

std::expected<void, std::string> Workbook::write_text(Sheet sheet, std::size_t row, std::size_t column,
                                                      std::string_view text) {
    if (auto in = state_->in_sheet(row, column); !in) return in;
    // A string_view need not end in a zero byte, which the writer's C string must; the copy adds
    // it. A zero byte inside the text would end the cell's text there.
    const std::string t(text);
    const lxw_error e =
        state_->api->worksheet_write_string(static_cast<lxw_worksheet*>(sheet.handle_), static_cast<lxw_row_t>(row),
                                            static_cast<lxw_col_t>(column), t.c_str(), nullptr);
    if (e != LXW_NO_ERROR) return std::unexpected(state_->error_text(e));
    return {};
}

std::expected<void, std::string> Workbook::set_column_width(Sheet sheet, std::size_t first, std::size_t last,
                                                            double width) {
    // Testing the larger of the two covers both before they are cast to 16 bits: 3 to 16,384 fails
    // on the 16,384. Row 0 is within every sheet.
    if (auto in = state_->in_sheet(0, std::max(first, last)); !in) return in;
    const lxw_error e =
        state_->api->worksheet_set_column(static_cast<lxw_worksheet*>(sheet.handle_), static_cast<lxw_col_t>(first),
                                          static_cast<lxw_col_t>(last), width, nullptr);
    if (e != LXW_NO_ERROR) return std::unexpected(state_->error_text(e));
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> Workbook::save() {
    // Taken out of the State before closing, since closing frees the workbook even when it fails
    // and ~State would otherwise close it again. A second save() finds null and gets the error
    // below, also after a first one that failed.
    lxw_workbook* workbook = std::exchange(state_->workbook, nullptr);
    if (workbook == nullptr) return std::unexpected(std::string("the workbook is already saved"));
    // The writer puts the .xlsx file together only now, so trouble with the disk or the scratch
    // files shows up here and not in the calls that wrote the cells.
    if (const lxw_error e = state_->api->workbook_close(workbook); e != LXW_NO_ERROR)
        return std::unexpected(state_->error_text(e));
    std::ifstream in(state_->file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened leaves the stream failed but not at its end, so it gives an
    // error instead of an empty workbook.
    if (!in.good() && !in.eof()) return std::unexpected(std::string("the workbook could not be read back"));
    return bytes;
}

}  // namespace pdf_xlsx::workbook
