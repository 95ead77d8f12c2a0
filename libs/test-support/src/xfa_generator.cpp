/*
 * Writes a random but repeatable XFA form. generate() seeds one Rng and shares it with a Writer,
 * which appends template markup to its out string while collecting in data the names and texts the
 * datasets packet needs to match it; the packets are then joined into one XDP text. All random
 * choices come from that one stream of numbers, so adding, dropping or reordering a draw changes
 * what the same seed gives from there on. Static forms place boxes down a page, the other mixes go
 * through the recursive flowed_body(), and generated_pdf() wraps the result in a PDF.
 */
#include "folivane_test/xfa_generator.hpp"

#include <fmt/format.h>

#include <array>
#include <initializer_list>

namespace folivane_test::xfa {

namespace {

constexpr std::string_view TEMPLATE_NS = "http://www.xfa.org/schema/xfa-template/3.3/";
constexpr std::string_view DATA_NS = "http://www.xfa.org/schema/xfa-data/1.0/";
// The content area of every page area: its origin is where positioned boxes count from.
constexpr double AREA_X = 18, AREA_Y = 18, AREA_W = 576, AREA_H = 756;
// The two content areas of a page in columns.
constexpr double COLUMN_GAP = 18, COLUMN_H = 160;

// splitmix64: small, fast and the same on every machine.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    // The state moves by a fixed odd step and the result is a scramble of it, so any seed works,
    // zero included.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [lo, hi].
    int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
    // Uses up one number whatever the percentage, so changing a percentage does not by itself
    // shift the draws after it. chance(30) holds for 1 to 30 out of 1 to 100.
    bool chance(int percent) { return between(1, 100) <= percent; }
    // The result refers into items. A temporary array passed here lives to the end of the full
    // expression, which is long enough for an argument of fmt::format, but the reference must not
    // be kept longer.
    template <class T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[next() % N];
    }

private:
    std::uint64_t state_;
};

// Goes over the text once, so the ampersands it writes are not escaped again. Markup must not pass
// through here, nor text that is escaped already.
std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string pt(double v) { return fmt::format("{}pt", v); }

constexpr std::array<std::string_view, 10> UI_KINDS = {"textEdit",     "numericEdit", "dateTimeEdit", "checkButton",
                                                       "choiceList",   "button",      "signature",    "imageEdit",
                                                       "passwordEdit", "barcode"};
// The last word holds an ampersand and angle brackets, so wherever a word is written without
// escape() the XML stops being well-formed.
constexpr std::array<std::string_view, 12> WORDS = {"Name",  "Total", "Date",  "Amount", "Street", "City",
                                                    "Notes", "Tax",   "Price", "Qty",    "Email",  "R&D <x>"};
constexpr std::array<std::string_view, 4> PLACEMENTS = {"left", "right", "top", "bottom"};
constexpr std::array<std::string_view, 4> FONTS = {"Helvetica", "Times", "Courier", "Myriad Pro"};
// "tb" stands twice, which makes it half of the draws.
constexpr std::array<std::string_view, 4> FLOWS = {"tb", "lr-tb", "rl-tb", "tb"};

// Writes the body of one form. Template and data grow side by side: the method that writes a field
// or subform also adds its entry to data, under the name its binding will look for. Many
// conditions draw a number before they ask on(), so a construct left out still uses up that draw;
// the draws for its details are skipped, though, and later values can differ.
struct Writer {
    Rng& rng;
    const GeneratorOptions& options;
    ConstructSet constructs;
    int counter = 0;
    std::string out;
    // Data of the current record scope: element name and text.
    std::vector<std::pair<std::string, std::string>> data;

    // One counter serves all stems, as in field1, draw2, group3, so no two names made here are
    // alike anywhere in the form. Bindings by name rely on that.
    std::string name(std::string_view stem) { return fmt::format("{}{}", stem, ++counter); }
    // A flowed box's height. In columns every height is a multiple of 5
    // points, as the column's is: a box then either fits a column or misses
    // it by 5 points or more, never by the fraction of a point that two
    // engines may round differently.
    int height(int h) const { return on(Construct::Columns) ? (h + 4) / 5 * 5 : h; }
    bool on(Construct c) const { return constructs.test(static_cast<std::size_t>(c)); }

    // Plain text, not yet escaped: that happens when the element is written. The kind of field
    // plays no part, so a numericEdit may be given a word. The third form pads the fraction, 7 and
    // 5 giving 7.05, and days stop at 28 so that the date exists in every month.
    std::string value_text() {
        switch (rng.between(0, 3)) {
            case 0:
                return std::string(rng.pick(WORDS));
            case 1:
                return std::to_string(rng.between(0, 99999));
            case 2:
                return fmt::format("{}.{:02}", rng.between(0, 999), rng.between(0, 99));
            default:
                return fmt::format("2024-{:02}-{:02}", rng.between(1, 12), rng.between(1, 28));
        }
    }

    // The chance comes before the test of the construct on purpose of order: with Fonts left out
    // the 40 percent draw is still used up, while those for typeface, size and weight are not.
    void font_para_margin() {
        if (rng.chance(40) && on(Construct::Fonts))
            out += fmt::format("<font typeface=\"{}\" size=\"{}pt\"{}/>", rng.pick(FONTS), rng.between(6, 14),
                               rng.chance(30) ? " weight=\"bold\"" : "");
        if (rng.chance(30) && on(Construct::Paras))
            out += fmt::format("<para hAlign=\"{}\" vAlign=\"middle\"/>",
                               rng.pick(std::array<std::string_view, 3>{"left", "center", "right"}));
        if (rng.chance(30) && on(Construct::Margins))
            out +=
                fmt::format("<margin topInset=\"{}pt\" bottomInset=\"{}pt\" leftInset=\"{}pt\" rightInset=\"{}pt\"/>",
                            rng.between(0, 4), rng.between(0, 4), rng.between(0, 4), rng.between(0, 4));
    }

    // The percentage is the caller's, as fields, draws and groups want borders at different rates.
    // One to four edges are written, each 0.5, 1 or 1.5 points thick.
    void border(int percent) {
        if (!rng.chance(percent) || !on(Construct::Borders)) return;
        out += "<border>";
        const int edges = rng.between(1, 4);
        for (int i = 0; i < edges; ++i)
            out += fmt::format("<edge thickness=\"{}pt\"{}/>", rng.between(1, 3) * 0.5,
                               rng.chance(30) ? " stroke=\"dashed\"" : "");
        if (rng.chance(40)) out += "<corner radius=\"2pt\" join=\"round\"/>";
        if (rng.chance(50))
            out += fmt::format("<fill><color value=\"{},{},{}\"/></fill>", rng.between(200, 255), rng.between(200, 255),
                               rng.between(200, 255));
        out += "</border>";
    }

    // The caller decides whether a caption is wanted and tests Construct::Captions. The label
    // comes as plain text and is escaped here.
    void caption(std::string_view label) {
        out += fmt::format("<caption placement=\"{}\" reserve=\"{}pt\">", rng.pick(PLACEMENTS), rng.between(20, 60));
        if (rng.chance(30) && on(Construct::Fonts)) out += "<font typeface=\"Helvetica\" size=\"8pt\"/>";
        out += fmt::format("<value><text>{}</text></value></caption>", escape(label));
    }

    // Writes the bind element and the data that goes with it. A field bound to none gets no data,
    // once and global find an element of the field's own name, and dataRef points to another name:
    // field3 reads from field3Data. With Binds left out nothing is written, and field() adds the
    // data itself.
    void bind(std::string_view field_name) {
        if (!on(Construct::Binds)) return;
        switch (rng.between(0, 3)) {
            case 0:
                out += "<bind match=\"none\"/>";
                break;
            case 1:
                out += "<bind match=\"once\"/>";
                data.emplace_back(field_name, value_text());
                break;
            case 2:
                out += "<bind match=\"global\"/>";
                data.emplace_back(field_name, value_text());
                break;
            default: {
                const std::string target = std::string(field_name) + "Data";
                out += fmt::format("<bind match=\"dataRef\" ref=\"$.{}\"/>", target);
                data.emplace_back(target, value_text());
            }
        }
    }

    // Each kind of script is drawn on its own, so an element may get several or none. Groups pass
    // false and never get the JavaScript event, which sets a rawValue; for them the last draw is
    // not made either.
    void scripts(bool field) {
        if (!on(Construct::Scripts)) return;
        if (rng.chance(50))
            out += "<calculate><script contentType=\"application/x-formcalc\">Sum(1, 2) * 3</script></calculate>";
        if (rng.chance(50))
            out += fmt::format(
                "<event activity=\"initialize\"><script contentType=\"application/x-formcalc\">"
                "$.rawValue = \"{}\"</script></event>",
                rng.between(1, 9));
        if (field && rng.chance(60))
            out += fmt::format(
                "<event activity=\"{}\"><script contentType=\"application/x-javascript\">"
                "this.rawValue = {} + 1;</script></event>",
                rng.pick(std::array<std::string_view, 3>{"click", "change", "initialize"}), rng.between(1, 99));
    }

    // One field; positioned when `box` is given.
    void field(const Box* box) {
        const std::string n = box ? box->name : name("field");
        const std::string_view ui = rng.pick(UI_KINDS);
        // A Box counts from the page's corner, while x and y in the template count from the
        // content area, so the area's origin is taken off: a box at x 27 is written as 9pt. A
        // flowed field has no position, and its width and height are drawn here.
        if (box)
            out += fmt::format("<field name=\"{}\" x=\"{}\" y=\"{}\" w=\"{}\" h=\"{}\">", n, pt(box->x - AREA_X),
                               pt(box->y - AREA_Y), pt(box->w), pt(box->h));
        else
            out += fmt::format("<field name=\"{}\" w=\"{}pt\" {}=\"{}pt\">", n, rng.between(60, 200),
                               options.peer_readable ? "h" : "minH", height(rng.between(12, 30)));
        out += "<ui>";
        if (ui == "checkButton")
            out += fmt::format("<checkButton shape=\"{}\" size=\"10pt\"/>", rng.chance(50) ? "square" : "round");
        else if (ui == "choiceList")
            out += fmt::format("<choiceList open=\"{}\"/>", rng.chance(50) ? "onEntry" : "always");
        else if (ui == "barcode")
            out += "<barcode type=\"code128\"/>";
        else
            out += fmt::format("<{}/>", ui);
        out += "</ui>";
        font_para_margin();
        border(30);
        if (rng.chance(60) && on(Construct::Captions)) caption(rng.pick(WORDS));
        // The two lists pair up by position: the user sees Two and the hidden save list stores 2.
        // Both need the same number of entries.
        if (ui == "choiceList") {
            out += "<items><text>One</text><text>Two</text><text>Three</text></items>";
            out += "<items save=\"1\" presence=\"hidden\"><text>1</text><text>2</text><text>3</text></items>";
        } else if (ui == "checkButton") {
            // The first item is the value when checked, the second the value when not.
            out += "<items><integer>1</integer><integer>0</integer></items>";
        }
        bind(n);
        scripts(true);
        out += "</field>";
        // With Binds on, bind() has already added what the field needs, and a second entry of the
        // same name would look like another record. Buttons and signatures take no text, so they
        // get none.
        if (!on(Construct::Binds) && ui != "button" && ui != "signature") data.emplace_back(n, value_text());
    }

    void draw(const Box* box) {
        const std::string n = box ? box->name : name("draw");
        if (box)
            out += fmt::format("<draw name=\"{}\" x=\"{}\" y=\"{}\" w=\"{}\" h=\"{}\">", n, pt(box->x - AREA_X),
                               pt(box->y - AREA_Y), pt(box->w), pt(box->h));
        else
            out += fmt::format("<draw name=\"{}\" w=\"{}pt\" h=\"{}pt\">", n, rng.between(40, 300),
                               height(rng.between(8, 40)));
        int what = rng.between(0, 4);
        // The draw covers all five kinds even when images are left out, and an image then turns
        // into text. The other kinds keep their place in the sequence.
        if (what == 4 && !on(Construct::Images)) what = 0;
        switch (what) {
            case 0:
                out += fmt::format("<value><text>{}</text></value>", escape(rng.pick(WORDS)));
                break;
            case 1:
                out += "<value><line slope=\"\\\"><edge thickness=\"1pt\"/></line></value>";
                break;
            case 2:
                out += "<value><rectangle><edge/><corner radius=\"3pt\"/><fill/></rectangle></value>";
                break;
            case 3:
                out += "<value><arc startAngle=\"0\" sweepAngle=\"360\"><edge/></arc></value>";
                break;
            default:
                if (rng.chance(50))
                    out += "<value><image contentType=\"image/png\" href=\"logo.png\"/></value>";
                else
                    out +=
                        "<value><image contentType=\"image/png\" transferEncoding=\"base64\">"
                        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVQI12P4DwABAQEAG7buVgAAAABJRU5ErkJggg=="
                        "</image></value>";
        }
        font_para_margin();
        border(20);
        out += "</draw>";
    }

    // A page area that repeats has no upper limit, so a flowed form can grow as many pages as its
    // rows need. The name is written as the id too, which is what the target #Page1 in
    // layout_extras() refers to.
    void page_area(std::string_view area_name, bool repeat) {
        out += fmt::format("<pageArea name=\"{0}\" id=\"{0}\">", area_name);
        if (repeat) out += "<occur min=\"1\" max=\"-1\"/>";
        if (area_name == "Page1" && on(Construct::Columns)) {
            // Two short columns, so that a form of a few fields fills both.
            const double w = (AREA_W - COLUMN_GAP) / 2;
            // Each column is (576 - 18) / 2 = 279 points wide, so they start at 18 and 315 and the
            // right one ends at 594, where the single content area ends too. The comparison with
            // AREA_X is exact because the first x is that very constant.
            for (const double x : {AREA_X, AREA_X + w + COLUMN_GAP})
                out += fmt::format("<contentArea name=\"{}\" x=\"{}\" y=\"{}\" w=\"{}\" h=\"{}\"/>",
                                   x == AREA_X ? "left" : "right", pt(x), pt(AREA_Y), pt(w), pt(COLUMN_H));
        } else {
            // Leaves 18 points on each side of a letter page: 18 + 576 + 18 = 612 and 18 + 756 +
            // 18 = 792.
            out += fmt::format("<contentArea x=\"{}\" y=\"{}\" w=\"{}\" h=\"{}\"/>", pt(AREA_X), pt(AREA_Y), pt(AREA_W),
                               pt(AREA_H));
        }
        out += "<medium stock=\"letter\" short=\"612pt\" long=\"792pt\"/>";
        // The header ends at 4 + 10 = 14 points, above the content area that starts at 18.
        if (repeat && rng.chance(50) && on(Construct::Draws))
            out +=
                "<draw name=\"pageHeader\" x=\"18pt\" y=\"4pt\" w=\"200pt\" h=\"10pt\"><value><text>Header</text>"
                "</value></draw>";
        out += "</pageArea>";
    }

    bool any_layout_extra() const {
        return on(Construct::Breaks) || on(Construct::Keeps) || on(Construct::Overflow) || on(Construct::Bookends);
    }

    // Returns before any draw when none of the four constructs is on, so forms without them spend
    // no numbers here. Otherwise kind picks one break at most: 3 writes none, and so does 0 when
    // there is no second page area.
    void layout_extras() {
        if (!any_layout_extra()) return;
        const int kind = rng.between(0, 3);
        if (on(Construct::Breaks)) {
            // A break to Page2 needs that page area.
            if (kind == 0 && on(Construct::SecondPageArea))
                out += "<breakBefore targetType=\"pageArea\" target=\"Page2\"/>";
            else if (kind == 1)
                out += "<breakAfter targetType=\"contentArea\"/>";
            else if (kind == 2)
                out += "<break before=\"pageArea\" beforeTarget=\"#Page1\"/>";
        }
        if (rng.chance(50) && on(Construct::Keeps)) out += "<keep intact=\"contentArea\" next=\"contentArea\"/>";
        if (rng.chance(50) && on(Construct::Overflow)) out += "<overflow leader=\"leaderRow\" trailer=\"trailerRow\"/>";
        if (rng.chance(30) && on(Construct::Bookends)) out += "<bookend leader=\"leaderRow\" trailer=\"trailerRow\"/>";
    }

    // A repeatable row bound to data records: data rows of 0 to max_records.
    void repeatable_rows() {
        // The outer subform holds the optional leader and trailer and one row subform, which the
        // layout repeats for each data record. The row is written once in the template; its
        // records go into data under the outer subform's name.
        const std::string rows = name("rows");
        const std::string row = name("row");
        const bool table = rng.chance(30) && on(Construct::Tables);
        // Varied column widths: the cells take them, one may span two.
        std::vector<int> widths;
        // Two to four widths from 60 to 180 points in steps of 5. The list stays empty for rows
        // that are no table or have fixed columns, and the code below takes an empty list as that
        // sign.
        if (table && on(Construct::ColumnWidths))
            for (int i = rng.between(2, 4); i > 0; --i) widths.push_back(rng.between(12, 36) * 5);
        if (!widths.empty()) {
            std::string list;
            for (const int w : widths) list += fmt::format("{}{}pt", list.empty() ? "" : " ", w);
            out += fmt::format("<subform name=\"{}\" layout=\"table\" columnWidths=\"{}\">", rows, list);
        } else if (table)
            out += fmt::format("<subform name=\"{}\" layout=\"table\" columnWidths=\"150pt 150pt 150pt\">", rows);
        else
            out += fmt::format("<subform name=\"{}\" layout=\"tb\">", rows);
        // The overflow and bookend elements name these two subforms, so they are written whenever
        // either construct is on.
        if (on(Construct::Overflow) || on(Construct::Bookends)) {
            out +=
                "<subform name=\"leaderRow\" layout=\"lr-tb\"><draw name=\"lead\" w=\"200pt\" h=\"12pt\"><value>"
                "<text>Continued</text></value></draw></subform>";
            out +=
                "<subform name=\"trailerRow\" layout=\"lr-tb\"><draw name=\"trail\" w=\"200pt\" h=\"12pt\"><value>"
                "<text>More follows</text></value></draw></subform>";
        }
        out += fmt::format("<subform name=\"{}\" layout=\"{}\">", row, table ? "row" : rng.pick(FLOWS));
        // The limit is either none or max_records + 2, which is above any number of records drawn
        // below, so no record is left without a row. A minimum of 0 lets the row vanish when there
        // are no records.
        out += fmt::format("<occur min=\"0\" max=\"{}\"/>", rng.chance(50) ? -1 : options.max_records + 2);
        // The $ is the data of the enclosing subform, so the records must sit inside an element
        // with that subform's name. The star binds the row to all of them, not just the first.
        out += fmt::format("<bind match=\"dataRef\" ref=\"$.{}[*]\"/>", row);
        layout_extras();
        // Without varied widths there are one to three cells, which fit the three fixed columns,
        // and no more than max_fields. With them there is a cell for each column.
        const int cells = widths.empty() ? rng.between(1, std::max(1, std::min(3, options.max_fields)))
                                         : static_cast<int>(widths.size());
        // In a table of varied widths one cell may span two columns, which
        // leaves the row one cell short.
        const int spanning = !widths.empty() && rng.chance(50) ? rng.between(0, cells - 2) : -1;
        std::vector<std::string> cell_names;
        std::vector<std::pair<std::string, std::string>> outer;
        outer.swap(data);
        // A spanning of -1 means no cell spans. With three columns and spanning 1, two cells are
        // written and the second takes columns two and three. Since spanning is at most cells - 2,
        // the spanning cell always has a column to its right.
        for (int i = 0; i < cells - (spanning >= 0 ? 1 : 0); ++i) {
            cell_names.push_back(name("cell"));
            if (widths.empty())
                out += fmt::format("<field name=\"{}\" w=\"150pt\" h=\"{}pt\"><ui><textEdit/></ui>", cell_names.back(),
                                   height(14));
            else
                out += fmt::format("<field name=\"{}\" h=\"{}pt\"{}><ui><textEdit/></ui>", cell_names.back(),
                                   height(rng.between(12, 24)), i == spanning ? " colSpan=\"2\"" : "");
            scripts(true);
            out += "</field>";
        }
        out += "</subform></subform>";
        data.swap(outer);
        // The records, as elements the data packet nests under the rows subform.
        std::string records;
        // No records at all is a valid outcome, so max_records may be 0 but not negative. Each
        // record holds all the cells, in the order of the template.
        const int n = rng.between(0, options.max_records);
        for (int r = 0; r < n; ++r) {
            records += fmt::format("<{}>", row);
            for (const auto& c : cell_names) records += fmt::format("<{0}>{1}</{0}>", c, escape(value_text()));
            records += fmt::format("</{}>", row);
        }
        // The cell texts were escaped while the records were built. The leading mark tells
        // element() to leave them as they are.
        data.emplace_back(rows, "\x01" + records);  // raw markup, not text
    }

    // Writes one level of flowed content and calls itself for groups, which stop at depth 3. A
    // kind whose construct is off, or a group that would go too deep, becomes a field, so the
    // number of items does not depend on the constructs.
    void flowed_body(int depth) {
        // The lower bound of 1 matters: between() divides by hi - lo + 1, which would be zero for
        // a range of 1 to 0.
        const int items = rng.between(1, std::max(1, options.max_fields));
        for (int i = 0; i < items; ++i) {
            const int what = rng.between(0, 9);
            if (what <= 4) {
                field(nullptr);
            } else if (what <= 6 && on(Construct::Draws)) {
                draw(nullptr);
            } else if (what == 7 && depth < 3 && on(Construct::Groups)) {
                const std::string n = name("group");
                out += fmt::format("<subform name=\"{}\" layout=\"{}\">", n, rng.pick(FLOWS));
                border(30);
                layout_extras();
                scripts(false);
                // Gives the group a data scope of its own. The recursion fills the empty list, its
                // entries become the markup of one element named after the group, and the outer
                // list is put back before that element is added. Without the swap the fields
                // inside would end up beside the group in the data, not in it.
                std::vector<std::pair<std::string, std::string>> outer;
                outer.swap(data);
                flowed_body(depth + 1);
                std::string inner;
                for (const auto& [k, v] : data) inner += element(k, v);
                data.swap(outer);
                data.emplace_back(n, "\x01" + inner);
                out += "</subform>";
            } else if (what == 8 && on(Construct::ExclGroups)) {
                excl_group();
            } else {
                field(nullptr);
            }
        }
        // Rows and the subform set are written at the top level alone, after the other items, so
        // their fixed names leaderRow, trailerRow, optA and optB appear in one place.
        if (depth == 0 && on(Construct::Rows)) repeatable_rows();
        if (on(Construct::SubformSets) && depth == 0) {
            out +=
                "<subformSet name=\"choice\" relation=\"choice\"><subform name=\"optA\" layout=\"tb\">"
                "<occur min=\"0\"/><field name=\"optAValue\" w=\"100pt\" h=\"12pt\"><ui><textEdit/></ui></field>"
                "</subform><subform name=\"optB\" layout=\"tb\"><occur min=\"0\"/></subform></subformSet>";
        }
    }

    // Only the group gets data, not its buttons. The value lies between 1 and the number of
    // options, so it equals the item of exactly one button, and that one is on after the merge.
    void excl_group() {
        const std::string n = name("choice");
        out += fmt::format("<exclGroup name=\"{}\" layout=\"{}\">", n, rng.chance(50) ? "tb" : "lr-tb");
        const int options_n = rng.between(2, 4);
        for (int i = 0; i < options_n; ++i)
            out += fmt::format(
                "<field name=\"{}\" w=\"80pt\" h=\"12pt\"><ui><checkButton shape=\"round\"/></ui>"
                "<items><integer>{}</integer></items></field>",
                name("option"), i + 1);
        out += "</exclGroup>";
        data.emplace_back(n, std::to_string(rng.between(1, options_n)));
    }

    // A value that starts with the byte 0x01 is finished markup and goes in without it; anything
    // else is text and is escaped. The byte is not allowed in XML 1.0, and value_text() never
    // makes it, so the two cannot be confused. Escaping nested records again would turn their tags
    // into text.
    static std::string element(const std::string& name, const std::string& value) {
        if (!value.empty() && value[0] == '\x01') return fmt::format("<{0}>{1}</{0}>", name, value.substr(1));
        return fmt::format("<{0}>{1}</{0}>", name, escape(value));
    }
};

}  // namespace

std::string_view mix_name(Mix mix) {
    switch (mix) {
        case Mix::Static:
            return "static";
        case Mix::Dynamic:
            return "dynamic";
        case Mix::Layout:
            return "layout";
        case Mix::Merge:
            return "merge";
        case Mix::Scripts:
            return "scripts";
    }
    return "dynamic";
}

// The names stand in the order of the enum, as the value is the index. A new construct needs its
// place here, in the enum and in CONSTRUCT_COUNT together.
std::string_view construct_name(Construct construct) {
    constexpr std::array<std::string_view, CONSTRUCT_COUNT> NAMES = {
        "fonts",    "paras",  "margins", "borders",   "captions", "draws",  "images", "groups",
        "rows",     "tables", "binds",   "excl",      "sets",     "breaks", "keeps",  "overflow",
        "bookends", "page2",  "scripts", "variables", "columns",  "widths"};
    return NAMES[static_cast<std::size_t>(construct)];
}

ConstructSet all_constructs() { return ConstructSet().set(); }

// Names must match exactly, without spaces, and "all" and "none" count only as the whole list. An
// empty item, as a trailing comma leaves, is an unknown name. A repeated name does no harm. On
// failure out keeps its old value, because the set is built aside and copied at the end.
bool parse_constructs(std::string_view list, ConstructSet& out) {
    if (list == "all") {
        out = all_constructs();
        return true;
    }
    ConstructSet set;
    if (list != "none") {
        while (true) {
            const auto comma = list.find(',');
            const auto item = list.substr(0, comma);
            bool found = false;
            for (std::size_t i = 0; i < CONSTRUCT_COUNT; ++i)
                if (construct_name(static_cast<Construct>(i)) == item) {
                    set.set(i);
                    found = true;
                }
            if (!found) return false;
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    out = set;
    return true;
}

ConstructSet mix_constructs(Mix mix) {
    ConstructSet set;
    const auto add = [&](std::initializer_list<Construct> cs) {
        for (Construct c : cs) set.set(static_cast<std::size_t>(c));
    };
    // The base shared by all mixes. A static form never calls flowed_body(), so Groups, Rows and
    // Tables have no effect there.
    add({Construct::Fonts, Construct::Paras, Construct::Margins, Construct::Borders, Construct::Captions,
         Construct::Draws, Construct::Images, Construct::Groups, Construct::Rows, Construct::Tables});
    switch (mix) {
        case Mix::Static:
        case Mix::Dynamic:
            break;
        case Mix::Layout:
            add({Construct::Breaks, Construct::Keeps, Construct::Overflow, Construct::Bookends,
                 Construct::SecondPageArea});
            break;
        case Mix::Merge:
            add({Construct::Binds, Construct::ExclGroups, Construct::SubformSets});
            break;
        case Mix::Scripts:
            add({Construct::Scripts, Construct::Variables});
            break;
    }
    return set;
}

// Compares with mix_name(), so the spelling lives in one place. The list of mixes is written out
// here and needs any new one. mix is left alone when nothing matches.
bool parse_mix(std::string_view name, Mix& mix) {
    for (Mix m : {Mix::Static, Mix::Dynamic, Mix::Layout, Mix::Merge, Mix::Scripts}) {
        if (mix_name(m) == name) {
            mix = m;
            return true;
        }
    }
    return false;
}

// Kept by hand: an element newly written by Writer or generate() into the template must be added
// here too. The other packets' elements do not belong in it.
const std::vector<std::string_view>& template_element_names() {
    static const std::vector<std::string_view> names = {
        "template",   "subform",     "pageSet",      "pageArea",     "contentArea", "medium",     "field",
        "ui",         "textEdit",    "numericEdit",  "dateTimeEdit", "checkButton", "choiceList", "button",
        "signature",  "imageEdit",   "passwordEdit", "barcode",      "exclGroup",   "draw",       "text",
        "line",       "rectangle",   "arc",          "image",        "caption",     "margin",     "border",
        "edge",       "corner",      "fill",         "color",        "font",        "para",       "occur",
        "bind",       "breakBefore", "breakAfter",   "break",        "keep",        "overflow",   "bookend",
        "subformSet", "variables",   "script",       "event",        "calculate",   "value",      "items",
        "integer",
    };
    return names;
}

GeneratedForm generate(std::uint64_t seed, const GeneratorOptions& options) {
    // The mix goes into the top byte, so the same small seed gives unrelated forms for different
    // mixes. Static is 0 and leaves the seed as it is.
    Rng rng(seed ^ (static_cast<std::uint64_t>(options.mix) << 56));
    Writer w{rng, options, options.constructs.value_or(mix_constructs(options.mix)), 0, {}, {}};
    GeneratedForm form;
    form.dynamic = options.mix != Mix::Static;

    // A second name for the writer's output, so the markup added here and by the writer's methods
    // lands in one string in call order.
    std::string& t = w.out;
    t += fmt::format("<template xmlns=\"{}\">", TEMPLATE_NS);
    t += fmt::format("<subform name=\"form1\" layout=\"{}\" locale=\"en_US\">", form.dynamic ? "tb" : "position");
    t += "<pageSet>";
    w.page_area("Page1", form.dynamic);
    if (w.on(Construct::SecondPageArea)) w.page_area("Page2", true);
    t += "</pageSet>";
    if (w.on(Construct::Variables))
        t += "<variables><script name=\"util\" contentType=\"application/x-javascript\">"
             "function twice(x) { return 2 * x; }</script></variables>";
    if (form.dynamic) {
        w.flowed_body(0);
    } else {
        // Positioned boxes in a grid of rows, never overlapping, inside the content area.
        const int count = rng.between(1, std::max(1, options.max_fields));
        // Each box starts below the one before, so boxes cannot overlap. The last may start just
        // under 734 and be 36 high, which ends before 770, inside the area's end at 774. To the
        // right, 198 + 180 = 378 stays well short of 594.
        double y = AREA_Y + 10;
        for (int i = 0; i < count && y < AREA_Y + AREA_H - 40; ++i) {
            Box box;
            box.name = rng.chance(70) || !w.on(Construct::Draws) ? w.name("field") : w.name("draw");
            box.x = AREA_X + rng.between(0, 20) * 9;
            box.w = rng.between(8, 40) * 4.5;
            box.h = rng.between(12, 36);
            box.y = y;
            y += box.h + rng.between(2, 20);
            // The stem of the name decides what is written, so the name drawn above and the
            // element always agree.
            if (box.name.starts_with("field"))
                w.field(&box);
            else
                w.draw(&box);
            form.boxes.push_back(box);
        }
    }
    t += "</subform></template>";
    // Empties the writer's string, so nothing may be appended to the template after this point.
    form.template_packet = std::move(t);

    std::string data;
    // What is left in data now is the top level, with groups and rows already folded into one
    // entry each. The form1 element around it matches the root subform's name.
    for (const auto& [k, v] : w.data) data += Writer::element(k, v);
    form.datasets_packet = fmt::format(
        "<xfa:datasets xmlns:xfa=\"{}\"><xfa:data><form1>{}</form1></xfa:data></xfa:datasets>", DATA_NS, data);
    if (options.config_packet)
        form.config_packet = fmt::format(
            "<config xmlns=\"http://www.xfa.org/schema/xci/3.0/\"><present><pdf><version>1.7</version>"
            "<adobeExtensionLevel>8</adobeExtensionLevel></pdf></present><acrobat><acrobat7><dynamicRender>{}"
            "</dynamicRender></acrobat7></acrobat></config>",
            form.dynamic ? "required" : "forbidden");
    // The checksum is the seed in 16 hex digits: 42 gives 000000000000002a.
    if (options.form_packet)
        form.form_packet = fmt::format(
            "<form xmlns=\"http://www.xfa.org/schema/xfa-form/2.8/\" checksum=\"{:016x}\"><subform name=\"form1\">"
            "</subform></form>",
            seed);

    form.xdp = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">\n";
    // The packets' order in the XDP is fixed here. One that was not asked for is empty and is
    // passed over, so it leaves no blank line.
    for (const std::string* packet :
         {&form.config_packet, &form.template_packet, &form.datasets_packet, &form.form_packet})
        if (!packet->empty()) form.xdp += *packet + "\n";
    form.xdp += "</xdp:xdp>\n";
    return form;
}

XfaPdf generated_pdf(const GeneratedForm& form, XfaShape shape, bool flate, bool needs_rendering) {
    XfaPdfOptions options;
    options.shape = shape;
    options.flate = flate;
    options.needs_rendering = form.dynamic || needs_rendering;
    if (form.dynamic) {
        options.page_content = std::string(PLEASE_WAIT_CONTENT);
    } else {
        // PDF space has its origin at the bottom left; the boxes count from the top.
        for (const Box& b : form.boxes) {
            // The lower edge of the box, counted from the bottom of the page: a box at y 28 with
            // height 20 gives 792 - 28 - 20 = 744.
            const double y = 792 - b.y - b.h;
            options.page_content += fmt::format("{} {} {} {} re S\n", b.x, y, b.w, b.h);
            // The names generate() makes are letters and digits, so they can stand in a PDF string
            // without escaping.
            options.page_content += fmt::format("BT /F1 8 Tf {} {} Td ({}) Tj ET\n", b.x + 2, y + 2, b.name);
        }
    }
    return xfa_pdf(form.xdp, options);
}

}  // namespace folivane_test::xfa
