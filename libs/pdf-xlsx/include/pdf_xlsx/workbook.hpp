// The project's one workbook writer: libxlsxwriter, opened on the first
// workbook (linked, it and the second libcrypto it brings would be loaded
// and relocated at every start of every program), writing into a private
// scratch folder that is removed with everything in it, and read back into
// memory. Errors carry the writer's own text; callers put their words
// before it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pdf_xlsx::workbook {

class Workbook {
public:
    // A worksheet of this workbook, valid while it lives.
    class Sheet {
    public:
        Sheet() = default;

    private:
        friend class Workbook;
        explicit Sheet(void* handle) : handle_(handle) {}
        void* handle_ = nullptr;
    };

    // Opens the writer (on first use), a scratch folder and a workbook in it.
    static std::expected<Workbook, std::string> create();
    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) = delete;
    Workbook(const Workbook&) = delete;
    // Closes a workbook not saved and removes the scratch folder.
    ~Workbook();

    // The document properties, all empty but the creation date-time, a Unix
    // timestamp in seconds (0 is read by the writer as "now": callers
    // wanting the epoch pass 1).
    std::expected<void, std::string> set_created(std::int64_t unix_seconds);
    // A new worksheet; the name is checked by the writer first.
    std::expected<Sheet, std::string> add_worksheet(std::string_view name);
    // A cell beyond the sheet's last row or column fails with the writer's
    // range error.
    std::expected<void, std::string> write_number(Sheet sheet, std::size_t row, std::size_t column, double value);
    std::expected<void, std::string> write_text(Sheet sheet, std::size_t row, std::size_t column,
                                                std::string_view text);
    // The width of columns FIRST to LAST in character units.
    std::expected<void, std::string> set_column_width(Sheet sheet, std::size_t first, std::size_t last, double width);
    // Closes the workbook and gives its file's bytes.
    std::expected<std::vector<std::uint8_t>, std::string> save();

    // The last row and column a worksheet holds: 1,048,575 and 16,383.
    static constexpr std::size_t MAX_ROW = 1'048'575;
    static constexpr std::size_t MAX_COLUMN = 16'383;

    struct State;

private:
    explicit Workbook(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace pdf_xlsx::workbook
