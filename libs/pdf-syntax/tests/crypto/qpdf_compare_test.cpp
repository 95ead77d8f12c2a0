// Opens files that qpdf encrypted and compares the decrypted bytes with what
// qpdf itself decrypts. qpdf is only run as a black box.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>
#include <ostream>

#include <cstdlib>
#include <filesystem>
#include <folivane_test/pdf_builder.hpp>
#include <fstream>
#include <map>
#include <optional>
#include <pdf_syntax/crypto/decryptor.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "crypto_test_util.hpp"

namespace qpdf_compare_test {

namespace {

using namespace crypto_test;
namespace crypto = pdf_syntax::crypto;
namespace fs = std::filesystem;

// A just-big-enough reader of the uncompressed files that qpdf writes in QDF
// mode: objects are found by their "N G obj" headers, the trailer by its
// keyword.
struct Entry;
// One type for all PDF values: `kind` tells which of the other fields counts, and the rest keep
// their defaults. A fresh Value is therefore a valid null.
struct Value {
    enum Kind { Null, Bool, Number, String, Name, Array, Dict, Ref } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // string bytes or name
    // The elements of an array, in file order.
    std::vector<Value> items;
    // A pair of a string and a Value would need Value complete here.
    std::vector<Entry> entries;
    // The object number of a reference. The generation is not kept, since the reader looks only
    // for objects of generation 0.
    std::uint32_t ref = 0;

    // The pointer leads into this Value and is good only as long as it lives unchanged. Values
    // other than dictionaries have no entries, so asking them gives nullptr as well.
    const Value* get(std::string_view key) const;
};
struct Entry {
    std::string key;
    Value value;
};
const Value* Value::get(std::string_view key) const {
    for (const auto& [k, v] : entries)
        if (k == key) return &v;
    return nullptr;
}

// Holds the whole file as one string and parses on demand, without an object table. The parsing
// methods take the position by reference and leave it just past what they read, so that they can
// call each other in turn; after a failure the position has no meaning.
class Scanner {
public:
    explicit Scanner(std::string data) : data_(std::move(data)) {}

    // Searches from the end, so the last trailer counts if the word occurs more than once. The 7
    // is the length of the keyword.
    std::optional<Value> trailer() const {
        const auto at = data_.rfind("trailer");
        if (at == std::string::npos) return std::nullopt;
        std::size_t pos = at + 7;
        return parse(pos);
    }

    // The object's value and the offset just after it.
    std::optional<std::pair<Value, std::size_t>> object(std::uint32_t number) const {
        // Looks for generation 0 only, which is also the generation the test passes on when it
        // decrypts.
        const std::string header = std::to_string(number) + " 0 obj";
        for (std::size_t at = data_.find(header); at != std::string::npos; at = data_.find(header, at + 1)) {
            // A header must stand at the start of a line. Without this, a search for "1 0 obj"
            // would stop inside "11 0 obj" and return the wrong object.
            if (at != 0 && data_[at - 1] != '\n' && data_[at - 1] != '\r') continue;
            std::size_t pos = at + header.size();
            auto value = parse(pos);
            if (!value) return std::nullopt;
            // stream_data needs this offset to look for the stream behind the dictionary.
            return std::pair{*value, pos};
        }
        return std::nullopt;
    }

    // Follows a reference to its value; other values are returned as they are.
    std::optional<Value> resolve(const Value& v) const {
        // Goes one step only: if the object found is itself a reference, it is returned as one.
        if (v.kind != Value::Ref) return v;
        auto obj = object(v.ref);
        if (!obj) return std::nullopt;
        return obj->first;
    }

    // The raw bytes of stream object `number`, as many as its Length says.
    std::optional<std::string> stream_data(std::uint32_t number) const {
        auto obj = object(number);
        if (!obj || obj->first.kind != Value::Dict) return std::nullopt;
        const Value* length_ref = obj->first.get("Length");
        if (length_ref == nullptr) return std::nullopt;
        // The length may be a number or a reference to an object that holds it, so it goes through
        // resolve() first.
        auto length = resolve(*length_ref);
        if (!length || length->kind != Value::Number) return std::nullopt;
        // Starts behind the dictionary, so that the same word inside a key or value is not taken
        // for the keyword.
        std::size_t pos = data_.find("stream", obj->second);
        if (pos == std::string::npos) return std::nullopt;
        pos += 6;
        // The line end after the keyword is not part of the data. One byte too many or too few
        // would shift the IV and spoil the decryption.
        if (data_.compare(pos, 2, "\r\n") == 0)
            pos += 2;
        else if (data_[pos] == '\n')
            pos += 1;
        // The length is trusted over a search for the end keyword, because encrypted bytes can
        // contain anything. If it points past the end of the file, substr returns what there is.
        return data_.substr(pos, static_cast<std::size_t>(length->number));
    }

private:
    static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }
    static bool is_delimiter(char c) { return std::string_view("()<>[]{}/%").find(c) != std::string_view::npos; }

    // Comments count as white space and run to the end of their line. The line end itself is taken
    // by the next turn of the loop.
    void skip_space(std::size_t& pos) const {
        while (pos < data_.size()) {
            if (is_space(data_[pos])) {
                ++pos;
            } else if (data_[pos] == '%') {
                while (pos < data_.size() && data_[pos] != '\n' && data_[pos] != '\r') ++pos;
            } else {
                break;
            }
        }
    }

    // Reads up to the next white space or delimiter. It returns an empty string when it starts on
    // one, which parse() uses to notice something it cannot read.
    std::string token(std::size_t& pos) const {
        const std::size_t start = pos;
        while (pos < data_.size() && !is_space(data_[pos]) && !is_delimiter(data_[pos])) ++pos;
        return data_.substr(start, pos - start);
    }

    // Looks at the first character to choose the kind of value and calls itself for the parts of
    // dictionaries and arrays. It returns nothing at the end of the file, which also ends the
    // loops for a dictionary or array that is never closed.
    std::optional<Value> parse(std::size_t& pos) const {
        skip_space(pos);
        if (pos >= data_.size()) return std::nullopt;
        Value v;
        const char c = data_[pos];
        // Has to come before the test for a single '<', or each dictionary would be read as a hex
        // string.
        if (data_.compare(pos, 2, "<<") == 0) {
            pos += 2;
            v.kind = Value::Dict;
            for (;;) {
                skip_space(pos);
                if (data_.compare(pos, 2, ">>") == 0) {
                    pos += 2;
                    return v;
                }
                auto key = parse(pos);
                // Keys must be names; anything else means that the position has slipped, so the
                // whole dictionary is given up.
                if (!key || key->kind != Value::Name) return std::nullopt;
                auto value = parse(pos);
                if (!value) return std::nullopt;
                v.entries.push_back({key->text, std::move(*value)});
            }
        }
        if (c == '[') {
            ++pos;
            v.kind = Value::Array;
            for (;;) {
                skip_space(pos);
                if (pos < data_.size() && data_[pos] == ']') {
                    ++pos;
                    return v;
                }
                auto item = parse(pos);
                if (!item) return std::nullopt;
                v.items.push_back(std::move(*item));
            }
        }
        if (c == '/') {
            ++pos;
            v.kind = Value::Name;
            const std::string raw = token(pos);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // A '#' and two hex digits stand for one byte: "A#20B" becomes "A B". The bound
                // makes sure that both digits are there; a '#' too close to the end is kept as it
                // is.
                if (raw[i] == '#' && i + 2 < raw.size()) {
                    v.text.push_back(static_cast<char>(from_hex(raw.substr(i + 1, 2))[0]));
                    i += 2;
                } else {
                    v.text.push_back(raw[i]);
                }
            }
            return v;
        }
        if (c == '<') {
            const auto end = data_.find('>', pos);
            if (end == std::string::npos) return std::nullopt;
            std::string hex;
            for (std::size_t i = pos + 1; i < end; ++i)
                if (!is_space(data_[i])) hex.push_back(data_[i]);
            // A missing last digit counts as 0, so <901FA> is read as 90 1F A0.
            if (hex.size() % 2 == 1) hex.push_back('0');
            const auto raw = from_hex(hex);
            v.kind = Value::String;
            v.text.assign(raw.begin(), raw.end());
            pos = end + 1;
            return v;
        }
        if (c == '(') return parse_literal(pos);
        const std::string word = token(pos);
        // Happens on a stray closing delimiter. Without this return, the caller's loop would see
        // an empty word as a number.
        if (word.empty()) return std::nullopt;
        if (word == "true" || word == "false") {
            v.kind = Value::Bool;
            v.boolean = word == "true";
            return v;
        }
        // The kind is already Null by default.
        if (word == "null") return v;
        v.kind = Value::Number;
        v.number = std::stod(word);
        // "N G R" is a reference.
        std::size_t look = pos;
        // Looks ahead with its own position, so that `pos` stays behind the first number until the
        // 'R' is found. In "[0 0 612 792]" the first 0 is followed by a number but no 'R', so it
        // stays a number and the second 0 is read again on its own. "4 0 R" becomes a reference to
        // object 4.
        skip_space(look);
        const std::string gen = token(look);
        if (!gen.empty() && gen.find_first_not_of("0123456789") == std::string::npos) {
            skip_space(look);
            if (look < data_.size() && data_[look] == 'R') {
                v.kind = Value::Ref;
                v.ref = static_cast<std::uint32_t>(std::stoul(word));
                pos = look + 1;
            }
        }
        return v;
    }

    // Starts on the opening parenthesis, which the loop steps over first. Balanced inner
    // parentheses belong to the text and are counted in `depth`.
    std::optional<Value> parse_literal(std::size_t& pos) const {
        Value v;
        v.kind = Value::String;
        int depth = 0;
        for (++pos; pos < data_.size(); ++pos) {
            char c = data_[pos];
            // Escapes are handled before the parentheses are counted, so "\(" adds a character
            // without opening a level. Encrypted strings depend on this, as their bytes can be
            // parentheses or backslashes.
            if (c == '\\') {
                if (++pos >= data_.size()) return std::nullopt;
                c = data_[pos];
                switch (c) {
                    case 'n':
                        v.text.push_back('\n');
                        break;
                    case 'r':
                        v.text.push_back('\r');
                        break;
                    case 't':
                        v.text.push_back('\t');
                        break;
                    case 'b':
                        v.text.push_back('\b');
                        break;
                    case 'f':
                        v.text.push_back('\f');
                        break;
                    case '\r':
                        // A backslash at the end of a line joins the lines and adds nothing. A
                        // carriage return and line feed count as one line end.
                        if (pos + 1 < data_.size() && data_[pos + 1] == '\n') ++pos;
                        break;
                    case '\n':
                        break;
                    default:
                        // Takes one to three octal digits: "\053" gives 5 * 8 + 3 = 43, which is
                        // '+'.
                        if (c >= '0' && c <= '7') {
                            int code = 0;
                            for (int k = 0; k < 3 && pos < data_.size() && data_[pos] >= '0' && data_[pos] <= '7';
                                 ++k, ++pos)
                                code = code * 8 + (data_[pos] - '0');
                            // The inner loop stops one past the last digit and the outer loop
                            // steps on again, so without this the next character would be lost.
                            --pos;
                            v.text.push_back(static_cast<char>(code));
                        } else {
                            v.text.push_back(c);
                        }
                }
                continue;
            }
            if (c == '(') ++depth;
            // In "(a(b)c)" the first ')' finds a depth of 1, lowers it to 0 and is kept as text;
            // the second finds 0 and ends the string.
            if (c == ')' && depth-- == 0) {
                ++pos;
                return v;
            }
            v.text.push_back(c);
        }
        return std::nullopt;
    }

    std::string data_;
};

Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Fills the library's dictionary from the parsed one. An entry that is missing or of the wrong
// kind is left unset, so it is the library that decides whether the file can be opened without it.
crypto::EncryptionDict read_encryption_dict(const Value& d) {
    crypto::EncryptionDict out;
    auto name = [&](const char* key) -> std::optional<std::string> {
        const Value* v = d.get(key);
        if (v && v->kind == Value::Name) return v->text;
        return std::nullopt;
    };
    auto string = [&](const char* key) -> std::optional<Bytes> {
        const Value* v = d.get(key);
        if (v && v->kind == Value::String) return as_bytes(v->text);
        return std::nullopt;
    };
    auto number = [&](const char* key) -> std::optional<double> {
        const Value* v = d.get(key);
        if (v && v->kind == Value::Number) return v->number;
        return std::nullopt;
    };
    out.filter = name("Filter");
    if (auto v = number("V")) out.v = static_cast<std::uint8_t>(*v);
    if (auto r = number("R")) out.r = static_cast<std::uint8_t>(*r);
    if (auto length = number("Length")) out.length = static_cast<std::uint16_t>(*length);
    // Left alone when the entry is absent, so that the library's own default applies.
    if (const Value* em = d.get("EncryptMetadata"); em && em->kind == Value::Bool) out.encrypt_metadata = em->boolean;
    out.o = string("O");
    out.u = string("U");
    out.oe = string("OE");
    out.ue = string("UE");
    // A double holds 32-bit integers exactly, and the wide type keeps the value whether the file
    // writes it as a negative or as a large positive number.
    if (auto p = number("P")) out.p = static_cast<std::int64_t>(*p);
    if (const Value* cf = d.get("CF"); cf && cf->kind == Value::Dict) {
        // Keeps the order of the file, because a later entry can replace an earlier one of the
        // same name.
        for (const auto& [key, filter] : cf->entries) {
            if (filter.kind != Value::Dict) continue;
            const Value* cfm = filter.get("CFM");
            // A filter without a method is still passed on, with no value, instead of being
            // dropped here.
            out.cf.push_back({key, cfm && cfm->kind == Value::Name ? std::optional(cfm->text) : std::nullopt});
        }
    }
    out.stm_f = name("StmF");
    out.str_f = name("StrF");
    return out;
}

// What the tests take from one file: the encryption values, the identifier,
// the Info title string and the first page's content stream, each with the
// number of the object that holds it.
struct Extract {
    // Empty when the trailer has no "Encrypt" entry, which is how the test knows that a file is
    // really decrypted.
    std::optional<crypto::EncryptionDict> encryption;
    Bytes id;
    std::uint32_t info_number = 0;
    // Exactly as stored: still encrypted in the one file and plain in the other. The same holds
    // for `content`.
    std::string title;
    std::uint32_t content_number = 0;
    std::string content;
};

// Walks from the trailer to the title and to the first page, and returns nothing as soon as a step
// is missing. It decrypts nothing itself, so the encrypted and the decrypted file can go through
// the same code.
std::optional<Extract> extract(const std::string& file) {
    const Scanner s(file);
    auto trailer = s.trailer();
    if (!trailer || trailer->kind != Value::Dict) return std::nullopt;
    Extract out;
    if (const Value* enc = trailer->get("Encrypt")) {
        auto dict = s.resolve(*enc);
        if (!dict) return std::nullopt;
        out.encryption = read_encryption_dict(*dict);
    }
    // Of the two strings in the array, the first goes into the key of revisions 2 to 4. A file
    // without one leaves the identifier empty.
    if (const Value* id = trailer->get("ID"); id && id->kind == Value::Array && !id->items.empty())
        out.id = as_bytes(id->items[0].text);

    const Value* info = trailer->get("Info");
    // Must be a reference, because the number of the object is needed to decrypt the strings in
    // it.
    if (info == nullptr || info->kind != Value::Ref) return std::nullopt;
    out.info_number = info->ref;
    auto info_dict = s.resolve(*info);
    if (!info_dict || info_dict->get("Title") == nullptr) return std::nullopt;
    out.title = info_dict->get("Title")->text;

    auto root = s.resolve(*trailer->get("Root"));
    if (!root) return std::nullopt;
    auto pages = s.resolve(*root->get("Pages"));
    if (!pages || pages->get("Kids") == nullptr) return std::nullopt;
    // Takes the first child as the page itself, which fits the flat page tree that the test
    // builds.
    auto page = s.resolve(pages->get("Kids")->items.at(0));
    // Accepts a single referenced stream only. An array of streams would have no one object number
    // to decrypt with.
    if (!page || page->get("Contents") == nullptr || page->get("Contents")->kind != Value::Ref) return std::nullopt;
    out.content_number = page->get("Contents")->ref;
    auto content = s.stream_data(out.content_number);
    if (!content) return std::nullopt;
    out.content = *content;
    return out;
}

// A file that cannot be opened gives an empty string, in which extract() then finds no trailer.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// qpdf exits with 3 when it succeeded with warnings.
bool run_qpdf(const std::string& args) {
    // Goes through the shell, so the caller has to quote the paths. The output is dropped and only
    // the exit status counts.
    const int rc = std::system(("qpdf " + args + " >/dev/null 2>&1").c_str());
    // The exit status can be read only if the process started and ended normally, so these two
    // checks come first.
    return rc != -1 && WIFEXITED(rc) && (WEXITSTATUS(rc) == 0 || WEXITSTATUS(rc) == 3);
}

// The shell reports a command that it cannot find with a status other than 0, so this also covers
// a missing program.
bool qpdf_available() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

struct QpdfCase {
    const char* name;
    const char* user;          // the user password ("" for documents that open without one)
    const char* encrypt_args;  // after "--encrypt <user> owner"
    // The "V" and "R" that these arguments should produce. The test compares them with the file,
    // so that a case cannot quietly check another revision than its name says.
    int v;
    int r;
};
// Test listings name the case, not the bytes of its pointers (which change every run).
void PrintTo(const QpdfCase& c, std::ostream* os) { *os << c.name; }

// The names also become test names, so they must be unique and made of letters, digits and
// underscores. Both 128-bit RC4 cases are needed: only the one with version 4 reaches RC4 through
// a crypt filter.
constexpr QpdfCase kCases[] = {
    {"R2_RC4_40", "user", "40", 1, 2},
    {"R3_RC4_128", "user", "128 --use-aes=n", 2, 3},
    {"R4_RC4_128", "user", "128 --use-aes=n --force-V4", 4, 4},
    {"R4_AESV2", "user", "128 --use-aes=y", 4, 4},
    {"R4_AESV2_cleartext_metadata", "user", "128 --use-aes=y --cleartext-metadata", 4, 4},
    {"R4_AESV2_empty_user_password", "", "128 --use-aes=y", 4, 4},
    {"R5_AESV3", "user", "256 --force-R5", 5, 5},
    {"R6_AESV3", "user", "256", 5, 6},
    {"R6_AESV3_empty_user_password", "", "256", 5, 6},
};

// Gives each case a directory of its own, so that cases running side by side do not overwrite each
// other's files.
class QpdfEncrypted : public testing::TestWithParam<QpdfCase> {
protected:
    void SetUp() override {
        // A skip here also skips the test body, but TearDown still runs.
        if (!qpdf_available()) GTEST_SKIP() << "qpdf is not installed; skipping the comparison with qpdf";
        std::string tmpl = (fs::temp_directory_path() / "folivane_crypto_XXXXXX").string();
        // mkdtemp replaces the X characters in the string it is given, so it needs a writable
        // buffer and `tmpl` holds the real path afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The path is empty when the test was skipped or the directory could not be made; there is
        // nothing to remove then.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path dir_;
};

// Builds a small file, lets qpdf encrypt it and decrypt it again, and expects the library to get
// from the encrypted file the same bytes that qpdf did.
TEST_P(QpdfEncrypted, PasswordsAndDecryptedBytesAgreeWithQpdf) {
    const auto& c = GetParam();
    folivane_test::PdfBuilder b;
    // The page names its parent and the parent lists the page, so the number of one has to be
    // fixed before its content is known.
    const auto pages = b.reserve();
    const auto content = b.add_stream("", "BT /F1 12 Tf 72 712 Td (Hello secret) Tj ET\n");
    const auto page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
                            b.ref(content) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>");
    // The escaped parentheses make the title pass through the escape handling of the literal
    // strings.
    const auto info = b.add("<< /Title (Secret title \\(draft\\)) >>");
    b.trailer("/Root " + b.ref(catalog) + " /Info " + b.ref(info));
    {
        // The extra block closes the file, so that all of it is on disk before qpdf reads it.
        std::ofstream out(dir_ / "plain.pdf", std::ios::binary);
        out << b.build();
    }
    const std::string plain = (dir_ / "plain.pdf").string();
    const std::string enc = (dir_ / "enc.pdf").string();
    const std::string dec = (dir_ / "dec.pdf").string();
    // QDF mode without object streams keeps each object readable for the Scanner. The flag for
    // weak cryptography is there because qpdf may refuse the RC4 cases otherwise.
    ASSERT_TRUE(run_qpdf("--qdf --object-streams=disable --allow-weak-crypto --encrypt '" + std::string(c.user) +
                         "' owner " + c.encrypt_args + " -- '" + plain + "' '" + enc + "'"));
    ASSERT_TRUE(run_qpdf("--qdf --object-streams=disable --decrypt --password=owner '" + enc + "' '" + dec + "'"));

    const auto encrypted = extract(read_file(enc));
    const auto decrypted = extract(read_file(dec));
    ASSERT_TRUE(encrypted.has_value());
    ASSERT_TRUE(decrypted.has_value());
    ASSERT_TRUE(encrypted->encryption.has_value());
    // Makes sure that the second file is a real reference: if it were still encrypted, the
    // comparison below would mean nothing.
    ASSERT_FALSE(decrypted->encryption.has_value());
    const auto& dict = *encrypted->encryption;
    EXPECT_EQ(dict.v, c.v);
    EXPECT_EQ(dict.r, c.r);
    EXPECT_FALSE(encrypted->id.empty());

    const auto by_user = crypto::get(dict, encrypted->id, bytes(c.user));
    ASSERT_TRUE(by_user.has_value()) << fmt::format("{}", by_user.error());
    const auto by_owner = crypto::get(dict, encrypted->id, bytes("owner"));
    ASSERT_TRUE(by_owner.has_value()) << fmt::format("{}", by_owner.error());
    const auto wrong = crypto::get(dict, encrypted->id, bytes("wrong"));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), crypto::DecryptionError::PasswordProtected);
    // With an empty user password, {} is the right one and must not be refused.
    if (*c.user != 0) {
        EXPECT_EQ(crypto::get(dict, encrypted->id, {}).error(), crypto::DecryptionError::PasswordProtected);
    }

    // Both decryptors have to give the same bytes, so the owner password is tested on real data
    // and not just on opening.
    for (const auto* d : {&*by_user, &*by_owner}) {
        // The object numbers come from the encrypted file, as qpdf may number the objects
        // differently in each output and the key of most methods depends on them.
        const auto title = d->decrypt(encrypted->info_number, 0, as_bytes(encrypted->title), false);
        ASSERT_TRUE(title.has_value());
        EXPECT_EQ(std::string(title->begin(), title->end()), decrypted->title);
        const auto stream = d->decrypt(encrypted->content_number, 0, as_bytes(encrypted->content), true);
        ASSERT_TRUE(stream.has_value());
        EXPECT_EQ(std::string(stream->begin(), stream->end()), decrypted->content);
    }
    // Compares with the text written above as well, so two results that were wrong in the same way
    // would still be noticed.
    EXPECT_EQ(decrypted->title, "Secret title (draft)");
    EXPECT_NE(decrypted->content.find("(Hello secret) Tj"), std::string::npos);
}

// Names each test after its case instead of a running number, so that a filter keeps working when
// the table changes.
INSTANTIATE_TEST_SUITE_P(Revisions, QpdfEncrypted, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<QpdfCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace qpdf_compare_test
