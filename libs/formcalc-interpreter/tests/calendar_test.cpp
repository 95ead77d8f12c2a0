// Dates, times, picture clauses and money: the rule tables, and the
// calendar and clock against Python's datetime (skipped without python3).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "formcalc_interpreter/builtins.hpp"
#include "formcalc_interpreter/interpreter.hpp"
#include "formcalc_interpreter/parser.hpp"
#include "test_helpers.hpp"

namespace calendar_test {

namespace fc = formcalc_interpreter;
namespace fb = formcalc_interpreter::builtins;

// One script and the text it must give. Expected texts start with "N:" for a number and "S:" for a
// text, are "Null" for null, and start with "error: " when the run fails. Both members are views,
// so whatever they point to must outlive the table: string literals here, or a local string
// declared before the table.
struct Case {
    std::string_view script;
    std::string_view expected;
};

// EXPECT rather than ASSERT lets the rows after a failed one still run, and the script is printed
// because the line number would be the same for each row.
void expect_all(std::span<const Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(formcalc_test::run_script(c.script), c.expected) << c.script;
}

// The mode picks which table the Python script prints. Callers take an empty text to mean that
// python3 is missing, and skip.
std::string reference(const std::string& mode) { return formcalc_test::python_output("calendar_reference.py", mode); }

// The number a script gives, NaN when it gives anything else.
double number_of(std::string_view script) {
    // NaN is a useful answer for errors, texts and Null, because EXPECT_NEAR never accepts it: a
    // script that fails cannot pass as a close number.
    const std::string got = formcalc_test::run_script(script);
    if (!got.starts_with("N:")) return std::nan("");
    // The two characters dropped are the "N:" mark.
    return std::stod(got.substr(2));
}

// Day numbers count from 1 January 1900 as day 1, so 0 is free to mean "no date": unreadable texts
// give 0, and Num2Date turns 0, negative numbers and non-numbers into an empty text. Null is kept
// apart from both and comes back as Null, also when only the picture is null. A fraction of a day
// is cut, so 2.9 is day 2.
TEST(Dates, RulesOfTheDateBuiltins) {
    // Two-digit years depend on the picture: "Sept 5, 24" and "01/05/24" land in 1924 (9014 and
    // 8770), while "24-01-05" under YY-MM-DD is the year 24 itself, hence the large negative
    // number. Picture symbols are matched longest known form first, and leftovers stay as text: on
    // 4 March 2024, YYY gives "24Y" and DDD gives "044". ISO texts may stop early: "2024-07" is 1
    // July 2024, 45291 + 182 = 45473.
    const Case cases[] = {
        {"Num2Date(1)", "S:Jan 1, 1900"},
        {"Num2Date(60, \"YYYY-MM-DD\")", "S:1900-03-01"},
        {"Num2Date(36525, \"EEEE, MMMM D, YYYY\")", "S:Saturday, January 1, 2000"},
        {"Num2Date(45650)", "S:Dec 25, 2024"},
        {"Num2Date(45354, \"EEEE, MMMM D, YYYY\")", "S:Monday, March 4, 2024"},
        {"Num2Date(45417, \"MMMM\")", "S:May"},
        {"Num2Date(0)", "S:"},
        {"Num2Date(-5)", "S:"},
        {"Num2Date(\"abc\")", "S:"},
        {"Num2Date(2.9, \"D\")", "S:2"},
        {"Num2Date(45354, \"EEE J YYY DDD\")", "S:EEE J 24Y 044"},
        {"Num2Date(45354, \"M/D/YY\")", "S:3/4/24"},
        {"Date2Num(\"Jan 5, 2024\")", "N:45295"},
        {"Date2Num(\"5 January 2024\", \"D MMMM YYYY\")", "N:45295"},
        {"Date2Num(\"JANUARY 5 2024\")", "N:45295"},
        {"Date2Num(\"Sept 5, 24\")", "N:9014"},
        {"Date2Num(\"Jan 5\", \"MMM D\")", "N:0"},
        {"Date2Num(\"Smarch 5, 2024\")", "N:0"},
        {"Date2Num(\"2024-01-05\", \"YYYY-MM-DD\")", "N:45295"},
        {"IsoDate2Num(\"2024-01-05T10:30:00\")", "N:45295"},
        {"Date2Num(\"01/05/24\", \"MM/DD/YY\")", "N:8770"},
        {"Date2Num(\"24-01-05\", \"YY-MM-DD\")", "N:-685190"},
        {"Date2Num(\"05.01.2024\", \"DD.MM.YYYY\")", "N:45295"},
        {"Date2Num(\"20240105\", \"YYYYMMDD\")", "N:45295"},
        {"Date2Num(\"2/30/2024\", \"M/D/YYYY\")", "N:45351"},
        {"Date2Num(\"2/x/2024\", \"M/D/YYYY\")", "N:0"},
        {"Date2Num(\"\")", "N:0"},
        {"IsoDate2Num(\"2024\")", "N:45291"},
        {"IsoDate2Num(\"2024-07\")", "N:45473"},
        {"IsoDate2Num(\"24-7-5\")", "N:210016"},
        {"IsoDate2Num(\"2024-1-5\")", "N:45718"},
        {"IsoDate2Num(\"12345\")", "N:0"},
        {"DateFmt()", "S:MMM D, YYYY"},
        {"DateFmt(0)", "S:MMM D, YYYY"},
        {"DateFmt(4.7)", "S:EEEE, MMMM D, YYYY"},
        {"DateFmt(\"3\")", "S:MMMM D, YYYY"},
        {"DateFmt(9)", "S:MMM D, YYYY"},
        {"LocalDateFmt(1, \"de_DE\")", "S:M/D/YY"},
        {"DateFmt(null)", "S:MMM D, YYYY"},
        {"Date2Num(null)", "Null"},
        {"Num2Date(5, null)", "Null"},
        {"IsoDate2Num(null)", "Null"},
        {"Date2Num()", "error: Wrong number of arguments for Date2Num: expected 1 to 3, got 0"},
        {"Num2Date(1, 2, 3, 4)", "error: Wrong number of arguments for Num2Date: expected 1 to 3, got 4"},
        {"IsoDate2Num()", "error: Wrong number of arguments for IsoDate2Num: expected 1, got 0"},
    };
    expect_all(cases);
}

TEST(Dates, InvalidDatesRunThroughTheFormula) {
    // 31 April is 1 May, 29 February 2100 is 1 March (2100 is no leap
    // year), month 13 is January of the next year, day 0 the last day of
    // the month before.
    EXPECT_EQ(fb::days_from_civil(2024, 4, 31), fb::days_from_civil(2024, 5, 1));
    // 2000 is a leap year and 2100 is not, so this pair fails if the century rule is dropped.
    EXPECT_EQ(fb::days_from_civil(2100, 2, 29), fb::days_from_civil(2100, 3, 1));
    EXPECT_EQ(fb::days_from_civil(2024, 13, 1), fb::days_from_civil(2025, 1, 1));
    EXPECT_EQ(fb::days_from_civil(2024, 3, 0), fb::days_from_civil(2024, 2, 29));
    // The same overflow seen from a script: Date2Num does not reject the date, and Num2Date shows
    // the day it ran on to. In the last row 365 days after 29 February 2024 is 28 February 2025,
    // since the span holds no further leap day.
    const Case cases[] = {
        {"Num2Date(Date2Num(\"2024-04-31\", \"YYYY-MM-DD\"), \"YYYY-MM-DD\")", "S:2024-05-01"},
        {"Num2Date(Date2Num(\"2/29/2100\", \"M/D/YYYY\"), \"YYYY-MM-DD\")", "S:2100-03-01"},
        {"Num2Date(Date2Num(\"2024.13.05\", \"YYYY.MM.DD\"), \"YYYY-MM-DD\")", "S:2025-01-05"},
        {"Num2Date(Date2Num(\"2024-02-29\", \"YYYY-MM-DD\") + 365, \"DD MMMM YYYY\")", "S:28 February 2025"},
    };
    expect_all(cases);
}

// Day numbers come from scripts as doubles and can lie far outside the integer types, and "nan"
// has no integer value at all. A plain cast of such a double is undefined in C++, so the
// conversion has to bound the value first.
TEST(Dates, FarDayNumbersGiveATextNeverAFailure) {
    // Years saturate at the 32-bit bounds; nothing wraps into a near date.
    for (const char* script :
         {"Num2Date(1e300, \"YYYY\")", "Num2Date(9.3e18, \"YYYY-MM-DD\")", "Num2Date(784351602344, \"YYYY-MM-DD\")",
          "Num2Date(\"nan\")", "Format(\"date{YYYY-MM-DD}\", -1e300)", "Format(\"date{YYYY MMMM}\", 1e300)"}) {
        // Only the kind of answer is checked in this loop; the exact texts at the bounds follow
        // below.
        const std::string got = formcalc_test::run_script(script);
        EXPECT_TRUE(got.starts_with("S:")) << script << " " << got;
    }
    // 2147483647 is 2^31 - 1, the largest 32-bit year.
    EXPECT_EQ(formcalc_test::run_script("Num2Date(1e300, \"YYYY\")"), "S:2147483647");
    // This day number is the exact end of the range, not a clamped one: the 2,147,481,748 years
    // from 1900 on hold 365 days each, 783,830,838,020, plus 520,764,324 leap days, which makes
    // 784,351,602,344.
    EXPECT_EQ(formcalc_test::run_script("Num2Date(784351602344, \"YYYY-MM-DD\")"), "S:2147483647-12-31");
    // The date picture of Format accepts days before 1900, so the lower bound of the year, -2^31,
    // can be seen here.
    EXPECT_EQ(formcalc_test::run_script("Format(\"date{YYYY}\", -1e300)"), "S:-2147483648");
    // Num2Date has no text for day numbers below 1, so the same value gives an empty text instead
    // of a year.
    EXPECT_EQ(formcalc_test::run_script("Num2Date(-1e300)"), "S:");
}

// Python's calendar is an independent source, so an error shared by the parsing and formatting
// code cannot hide itself, as it could in a plain round trip.
TEST(Dates, EveryDayOfThreeCenturiesAgreesWithPython) {
    const std::string table = reference("days");
    if (table.empty()) GTEST_SKIP() << "python3 is missing";
    std::istringstream in(table);
    std::int64_t n;
    int y, m, d, weekday;
    std::size_t days = 0;
    std::size_t differences = 0;
    // Ten characters and the final zero need 11 bytes; years here have four digits.
    char iso[16];
    while (in >> n >> y >> m >> d >> weekday) {
        ++days;
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, d);
        const fb::CivilDate civil = fb::civil_from_days(n);
        // One row checks both directions of the conversion, the weekday, both parsers and the
        // formatter. They are joined in one condition so that a broken formula counts once per day
        // and not once per function.
        const bool same = fb::days_from_civil(y, m, d) == n && civil.year == y && civil.month == m && civil.day == d &&
                          fb::weekday_index(n) == weekday && fb::parse_iso_date_string(iso) == n &&
                          fb::parse_date_text(iso, "YYYY-MM-DD") == n && fb::format_day_number(n, "YYYY-MM-DD") == iso;
        // The counter goes up only for a row that differs, and only the first four are printed;
        // otherwise one wrong rule could print a hundred thousand failures.
        if (!same && ++differences < 5) ADD_FAILURE() << "day " << n << " " << iso;
    }
    // 300 years of 365 days are 109,500, plus 73 leap days: 75 years from 1900 to 2199 divide by
    // four, but 1900 and 2100 are no leap years. The count also catches a table that was cut
    // short, which would otherwise pass with no differences.
    EXPECT_EQ(days, 109'573u);
    EXPECT_EQ(differences, 0u);
    // And through the interpreter, a day of each century's ends.
    EXPECT_EQ(formcalc_test::run_script("Num2Date(Date2Num(\"2199-12-31\", \"YYYY-MM-DD\"), \"YYYY-MM-DD\")"),
              "S:2199-12-31");
}

TEST(Dates, EverySymbolOfRandomDaysAgreesWithStrftime) {
    const std::string table = reference("symbols");
    if (table.empty()) GTEST_SKIP() << "python3 is missing";
    // The order must be that of the columns the Python script writes, since the pieces are
    // compared as one joined text.
    static constexpr std::string_view SYMBOLS[] = {"EEEE", "MMMM", "MMM", "MM", "M", "YYYY", "YY", "DD", "D"};
    std::istringstream in(table);
    std::int64_t n;
    std::string pieces;
    std::size_t rows = 0;
    // Reading with >> ends at white space, which works because a single symbol never gives a text
    // with a space in it.
    while (in >> n >> pieces) {
        ++rows;
        std::string expected;
        std::string got;
        for (const std::string_view symbol : SYMBOLS) {
            // The bar goes between pieces only; before the first one the text is still empty.
            if (!got.empty()) got += '|';
            got += fb::format_day_number(n, symbol);
        }
        EXPECT_EQ(got, pieces) << n;
        // The month-name forms read back.
        EXPECT_EQ(fb::parse_date_text(fb::format_day_number(n, "MMMM D, YYYY"), "MMMM D, YYYY"), n);
        // Here the name stands between two numbers and is abbreviated, so the parser has to take
        // the month from the picture's middle field.
        EXPECT_EQ(fb::parse_date_text(fb::format_day_number(n, "D MMM YYYY"), "D MMM YYYY"), n);
    }
    EXPECT_EQ(rows, 400u);
}

// A time is the milliseconds since midnight plus one, so midnight is 1, the last millisecond is
// 86400000, and 0 is left to mean "no time". 12:45:09 is 45,909 seconds and so 45909001. Num2Time
// wraps at a day: 86400001 is midnight again. Even 1e300 gives a clock time, 7:12:55, which is
// where 2^63 - 1 milliseconds fall within their day.
TEST(Times, RulesOfTheTimeBuiltins) {
    // An offset is subtracted to reach GMT and the result stays within one day: 00:30 at +01:00 is
    // 23:30, or 84600001. The spelling is strict in places: the AM or PM mark needs a space before
    // it, while a bare offset must follow the time directly. Three digits such as "103" are
    // refused, but two, four and six are read as hours, minutes and seconds. Milliseconds past the
    // third digit are cut: .12345 counts as 123.
    const Case cases[] = {
        {"Time2Num(\"00:00:00\")", "N:1"},
        {"Time2Num(\"23:59:59.999\")", "N:86400000"},
        {"Time2Num(\"12:00 AM\")", "N:1"},
        {"Time2Num(\"12:00 PM\")", "N:43200001"},
        {"Time2Num(\"1:30 pm\") == Time2Num(\"13:30\")", "N:1"},
        {"Time2Num(\"10:00:00+02:00\") == Time2Num(\"08:00:00\")", "N:1"},
        {"Time2Num(\"01:00:00-03:00\") == Time2Num(\"04:00:00\")", "N:1"},
        {"Time2Num(\"00:30:00+01:00\")", "N:84600001"},
        {"Time2Num(\"13:05:09 GMT\") == Time2Num(\"13:05:09\")", "N:1"},
        {"Time2Num(Num2Time(47109001, \"HH:MM:SS Z\"))", "N:47109001"},
        {"Time2Num(\"10:00 GMT+01:00\") == Time2Num(\"09:00\")", "N:1"},
        {"Time2Num(\"10:00 gmt\") == Time2Num(\"10:00\")", "N:1"},
        {"Time2Num(\"10:00:00Z\") == Time2Num(\"10:00\")", "N:1"},
        {"Time2Num(\"10:00:00z\") == Time2Num(\"10:00\")", "N:1"},
        {"Time2Num(\"10:00:00 GMT+1\") == Time2Num(\"10:00\")", "N:1"},
        {"IsoTime2Num(\"2024-01-05T10:30:00Z\") == Time2Num(\"10:30\")", "N:1"},
        {"Time2Num(\"1030\")", "N:37800001"},
        {"Time2Num(\"103045.5\")", "N:37845501"},
        {"Time2Num(\"10\")", "N:36000001"},
        {"Time2Num(\"103\")", "N:0"},
        {"Time2Num(\"10:30:00 +05:00\")", "N:0"},
        {"Time2Num(\"24:00\")", "N:0"},
        {"Time2Num(\"10:60\")", "N:0"},
        {"Time2Num(\"3:00PM\")", "N:0"},
        {"Time2Num(\"13:00 PM\")", "N:46800001"},
        {"Time2Num(\"10:30:45.12345\")", "N:37845124"},
        {"Time2Num(\"10:30:.5\")", "N:0"},
        {"Time2Num(\"99999999999999999999:00\")", "N:0"},
        {"Time2Num(\"\")", "N:0"},
        {"Num2Time(1)", "S:12:00:00 AM"},
        {"Num2Time(1, \"HH:MM:SS\")", "S:00:00:00"},
        {"Num2Time(43200001, \"h:MM A\")", "S:12:00 PM"},
        {"Num2Time(45909001, \"HH:MM\")", "S:12:45:09"},
        {"Num2Time(45909001, \"h:MM:SS A Z\")", "S:12:45:09 PM GMT"},
        {"Num2GMTime(45909001, \"HH:MM:SS Z\")", "S:12:45:09 GMT"},
        {"Num2Time(86400001)", "S:12:00:00 AM"},
        {"Num2Time(0)", "S:"},
        {"Num2Time(1e300)", "S:7:12:55 AM"},
        {"TimeFmt()", "S:h:MM:SS A"},
        {"TimeFmt(4)", "S:H.MM' Uhr 'Z"},
        {"LocalTimeFmt(2, \"fr_FR\")", "S:HH:MM:SS"},
        {"TimeFmt(1)", "S:h:MM A"},
        {"TimeFmt(3)", "S:HH:MM:SS Z"},
        {"Time2Num(null)", "Null"},
        {"Num2Time(1, null)", "Null"},
        {"Time2Num()", "error: Wrong number of arguments for Time2Num: expected 1 to 3, got 0"},
        {"IsoTime2Num(1, 2)", "error: Wrong number of arguments for IsoTime2Num: expected 1, got 2"},
        {"LocalTimeFmt(1, 2, 3)", "error: Wrong number of arguments for TimeFmt: expected 0 to 2, got 3"},
    };
    expect_all(cases);
    // The result is in signed minutes: 5 * 60 + 30.
    EXPECT_EQ(fb::parse_timezone_offset("+05:30"), 330);
    EXPECT_EQ(fb::parse_timezone_offset("-0800"), -480);
    // No offset at all is a valid zero, which is why an unreadable one needs nullopt: returned as
    // 0 it would pass for GMT.
    EXPECT_EQ(fb::parse_timezone_offset(""), 0);
    // Without a sign the digits are no offset.
    EXPECT_EQ(fb::parse_timezone_offset("05"), std::nullopt);
    // Three digits could be split as 1:23 or 12:3, so they are refused.
    EXPECT_EQ(fb::parse_timezone_offset("+123"), std::nullopt);
}

// 1,440 minutes in 14 spellings make the 20,160 rows checked at the end. The function is called
// directly, and its result is plain milliseconds from midnight, without the one that Time2Num
// adds.
TEST(Times, EveryMinuteInFourteenFormsAgreesWithPython) {
    const std::string table = reference("times");
    if (table.empty()) GTEST_SKIP() << "python3 is missing";
    std::istringstream in(table);
    std::string line;
    std::size_t rows = 0;
    std::size_t differences = 0;
    while (std::getline(in, line)) {
        // The number is the last field, so the search runs from the right.
        const std::size_t bar = line.rfind('|');
        const std::string text = line.substr(0, bar);
        const std::int64_t ms = std::stoll(line.substr(bar + 1));
        ++rows;
        if (fb::parse_time_string(text) != ms && ++differences < 5) ADD_FAILURE() << text << " should be " << ms;
    }
    EXPECT_EQ(rows, 20'160u);
    EXPECT_EQ(differences, 0u);
}

// Each row is a time number, its 12-hour text and its 24-hour text with bars between them. The
// 12-hour form is the delicate one, as hour 0 and hour 12 are both written 12.
TEST(Times, EveryMinuteWritesAsStrftimeDoes) {
    const std::string table = reference("clock");
    if (table.empty()) GTEST_SKIP() << "python3 is missing";
    std::istringstream in(table);
    std::string line;
    std::size_t rows = 0;
    while (std::getline(in, line)) {
        const std::size_t a = line.find('|');
        const std::size_t b = line.rfind('|');
        const std::int64_t n = std::stoll(line.substr(0, a));
        ++rows;
        // The length b - a - 1 leaves out both bars.
        EXPECT_EQ(fb::format_time_number(n, "h:MM:SS A"), line.substr(a + 1, b - a - 1)) << n;
        EXPECT_EQ(fb::format_time_number(n, "HH:MM:SS"), line.substr(b + 1)) << n;
        // And back, less the milliseconds Num2Time drops.
        EXPECT_EQ(fb::parse_time_string(fb::format_time_number(n, "h:MM:SS A Z")), (n - 1) / 1000 * 1000);
    }
    EXPECT_EQ(rows, 1440u);
}

// A number picture rounds halves away from zero (2.5 gives 3, 0.25 under 9.9 gives 0.3), yet
// 0.49999999999999994 must give 0, which adding 0.5 and cutting would get wrong, because that sum
// rounds to 1 in a double. Z turns leading zeros into spaces until a digit or a 9 is met; from a 9
// on, zeros are written, so 9ZZ gives 005 for 5.
TEST(Pictures, RulesOfFormat) {
    // Digits that do not fit the picture are kept, so 1234567 under 9,999 loses nothing. A picture
    // counts only when the word and brace open the text and the closing brace ends it; with a
    // space outside, or an unknown word such as money, the value comes back unformatted. In a text
    // picture a placeholder takes a whole UTF-8 character, not a byte, and the output stops at the
    // first placeholder that has no character left: "12" under (000) 000 ends after ") ".
    const Case cases[] = {
        {"Format(\"num{9,999.99}\", 1234.567)", "S:1,234.57"},
        {"Format(\"num{9.9}\", 0.25)", "S:0.3"},
        {"Format(\"num{9}\", 2.5)", "S:3"},
        {"Format(\"num{9}\", 0.5)", "S:1"},
        {"Format(\"num{9}\", 0.49999999999999994)", "S:0"},
        {"Format(\"num{ZZ9}\", 5)", "S:  5"},
        {"Format(\"num{zz9}\", 0)", "S:  0"},
        {"Format(\"num{ZZZ}\", 0)", "S:   "},
        {"Format(\"num{9ZZ}\", 5)", "S:005"},
        {"Format(\"num{Z9Z}\", 5)", "S: 05"},
        {"Format(\"num{Z,ZZ9}\", 42)", "S: , 42"},
        {"Format(\"num{ZZ9.99}\", -5)", "S:-5.00"},
        {"Format(\"num{$ZZ9.99}\", -5)", "S:-$  5.00"},
        {"Format(\"num{9}\", -0.4)", "S:-0"},
        {"Format(\"num{9}\", -0)", "S:0"},
        {"Format(\"num{9,999}\", 1234567)", "S:1,234567"},
        {"Format(\"num{99}\", 5)", "S:05"},
        {"Format(\"num{}\", 7.6)", "S:8"},
        {"Format(\"num{9.}\", 7.6)", "S:8."},
        {"Format(\"num{9.9 9x}\", 1.25)", "S:1.2 5x"},
        {"Format(\"num{9.99}\", \" 1.5\")", "S:0.00"},
        {"Format(\"NUM{9.99}\", 3)", "S:3.00"},
        {"Format(\" num{9.99}\", 3)", "S:3"},
        {"Format(\"num{9.99} \", 3)", "S:3"},
        {"Format(\"num{9}\", \"nan\")", "S:0"},
        {"Format(\"num{9}\", 1e300)", "S:18446744073709551615"},
        {"Format(\"date{YYYY-MM-DD}\", 45000)", "S:2023-03-16"},
        {"Format(\"date{YYYY}\", \"2024\")", "S:1905"},
        {"Format(\"date{DD MMM YYYY}\", \"2024-01-05\")", "S:05 Jan 2024"},
        {"Format(\"date{MMMM YY}\", \"2024-13-05\")", "S: 24"},
        {"Format(\"date{YYYY-MM-DD}\", \"2024-01-05T10:00:00\")", "S:2024-01-01"},
        {"Format(\"date{M/D/YYYY}\", 1)", "S:M/D/1900"},
        {"Format(\"date{YYYY}\", \"Jan 5, 2024\")", "S:Jan 5, 2024"},
        {"Format(\"date{YYYY}\", \"2024-01555\")", "S:2024-01555"},
        {"Format(\"date{MMMM MM}\", 45000)", "S:March MM"},
        {"Format(\"date{YY}\", 0)", "S:99"},
        {"Format(\"text{999-99-9999}\", \"123456789\")", "S:123-45-6789"},
        {"Format(\"text{(000) 000}\", \"12\")", "S:(12) "},
        {"Format(\"text{A-X}\", \"\xC3\xA9\xE2\x82\xAC!\")", "S:\xC3\xA9-\xE2\x82\xAC"},
        {"Format(\"time{HH:MM}\", 5)", "S:5"},
        {"Format(\"money{9}\", 5)", "S:5"},
        {"Format(null, 5)", "Null"},
        {"Format(\"num{9}\", null)", "S:0"},
        {"Format(\"num{9}\", 1, 2, 3, 4, 5, 6, 7, 8, 9)", "S:1"},
        {"Format(\"num{9}\")", "error: Wrong number of arguments for Format: expected 2 to 10, got 1"},
    };
    expect_all(cases);
    // The word is compared without regard to case, while the body is returned as it stands.
    EXPECT_EQ(fb::extract_picture_body("Date{x}", "date"), "x");
    // Both braces are required; nullopt, unlike an empty body, says that this is no picture of
    // that kind.
    EXPECT_EQ(fb::extract_picture_body("date{", "date"), std::nullopt);
    EXPECT_EQ(fb::extract_picture_body("date}", "date"), std::nullopt);
}

TEST(Pictures, SeventyThousandPlaceholdersStayWithinBounds) {
    // Padding stops at 65,535 zeros; the literals and the digits are kept.
    const std::string nines(70'000, '9');
    // The picture asks for 70,000 digits and the value has two, so the limit decides the length:
    // 65,533 zeros and "12".
    const std::string integer = fb::format_num(nines, "12");
    EXPECT_EQ(integer.size(), fb::PADDING_LIMIT);
    EXPECT_TRUE(integer.ends_with("0012"));
    const std::string fraction = fb::format_num("9." + nines, "1.5");
    // The two extra characters are the integer digit and the point, which the limit on the
    // fraction does not count.
    EXPECT_EQ(fraction.size(), 2 + fb::PADDING_LIMIT);
    EXPECT_TRUE(fraction.starts_with("0.000"));
    // Suppressed places are still places, so spaces stop at the same limit as zeros.
    const std::string suppressed = fb::format_num(std::string(70'000, 'Z'), "0");
    EXPECT_EQ(suppressed, std::string(fb::PADDING_LIMIT, ' '));
    // In this language & is the logical and, so the first argument is a number and not a joined
    // picture. Format must still answer with a text.
    EXPECT_TRUE(formcalc_test::run_script("Format(\"num{\" & \"\" & \"}\", 1)").starts_with("S:"));
}

// The expected values follow from the textbook formulas: NPV(0.1, 100, 100) is 100 / 1.1 + 100 /
// 1.21, and Rate(121, 100, 2) is the square root of 1.21 less one.
TEST(Money, RulesOfTheFinancialBuiltins) {
    // Pmt takes a rate per period, while Apr, IPmt and PPmt work with a yearly one: the loan that
    // Pmt prices at 0.01 a month has an Apr of 0.12. Its first month bears 1000 * 0.12 / 12 = 10
    // of interest, so 78.85 of the payment of 88.85 is principal. A payment of 5 does not cover
    // that interest, and IPmt then gives 0.
    const struct {
        std::string_view script;
        double expected;
    } close[] = {
        {"FV(100, 0.05, 10)", 1257.789253554884},
        {"FV(100, 0, 10)", 1000},
        {"PV(100, 0.05, 10)", 772.1734929184818},
        {"Pmt(1000, 0.01, 12)", 88.84878867834166},
        {"NPV(0.1, 100, 100)", 173.55371900826447},
        {"Rate(121, 100, 2)", 0.1},
        {"Term(100, 0.05, 1257.789253554884)", 10},
        {"CTerm(0.1, 121, 100)", 2},
        {"Apr(1000, 88.8487886783416, 12)", 0.12},
        {"IPmt(1000, 0.12, 88.8487886783416, 1, 1)", 10},
        {"IPmt(1000, 0.12, 5, 1, 3)", 0},
        {"PPmt(1000, 0.12, 88.8487886783416, 1, 1)", 78.8487886783416},
        {"FV(\"100\", \"0.05\", \"10\")", 1257.789253554884},
        // A 30-year mortgage of 6 % a year: plain Newton steps from 0.1 a
        // month leave the positive root behind.
        {"Apr(100000, 599.5505251527569, 360)", 0.06},
        {"Apr(250000, 1585.9517106442033, 356)", 0.065},
    };
    for (const auto& c : close) {
        const double got = number_of(c.script);
        // The tolerance is relative for large results and absolute below 1: about 0.0013 for
        // 1257.79, but 1e-6 for a rate of 0.1 or an expected zero.
        EXPECT_NEAR(got, c.expected, 1e-6 * std::max(1.0, std::fabs(c.expected))) << c.script;
    }
    // Zero is refused by most of these functions, but FV allows a zero rate, which the table above
    // shows as 10 * 100. A text that is no number counts as 0 and so meets the same error, and
    // Null wins over the checks in FV. A payment equal to the month's interest, 10 here, is too
    // small for PPmt. Overflow and "nan" are no errors: they come back as inf and NaN.
    const Case cases[] = {
        {"FV(100, -0.01, 10)",
         "error: Runtime error: FV requires positive payment and periods, and a non-negative rate"},
        {"FV(0, 0.01, 10)", "error: Runtime error: FV requires positive payment and periods, and a non-negative rate"},
        {"FV(100, Null, 10)", "Null"},
        {"PV(100, 0, 10)", "error: Runtime error: PV requires positive payment, rate, and periods"},
        {"Pmt(1000, 0, 12)", "error: Runtime error: Pmt requires positive principal, rate, and periods"},
        {"Rate(0, 100, 2)", "error: Runtime error: Rate requires positive future value, present value, and periods"},
        {"Term(100, 0.05, -1)", "error: Runtime error: Term requires positive payment, rate, and future value"},
        {"CTerm(0.1, 121, 0)", "error: Runtime error: CTerm requires positive rate, future value, and present value"},
        {"NPV(0, 100)", "error: Runtime error: NPV requires a positive discount rate"},
        {"NPV(\"abc\", 100)", "error: Runtime error: NPV requires a positive discount rate"},
        {"NPV(0.1)", "error: Wrong number of arguments for NPV: expected at least 2, got 1"},
        {"Apr(1000, 0, 12)", "error: Runtime error: Apr requires positive principal, payment, and period count"},
        {"IPmt(0, 0.12, 100, 1, 3)",
         "error: Runtime error: IPmt requires positive principal, annual rate, and payment"},
        {"IPmt(1000, 0.12, 100, 0, 3)", "error: Runtime error: IPmt requires positive month indexes"},
        {"IPmt(1000, 0.12, 100, 1, -3)", "error: Runtime error: IPmt requires positive month indexes"},
        {"PPmt(1000, \"five\", 100, 1, 3)",
         "error: Runtime error: PPmt requires positive principal, annual rate, and payment"},
        {"PPmt(1000, 0.12, 100, 1, 0)", "error: Runtime error: PPmt requires positive month indexes"},
        {"PPmt(1000, 0.12, 10, 1, 1)", "error: Runtime error: PPmt payment must exceed the monthly interest load"},
        {"IPmt(1, 2, 3, 4)", "error: Wrong number of arguments for IPmt: expected 5, got 4"},
        {"Term(1, 2)", "error: Wrong number of arguments for Term: expected 3, got 2"},
        {"FV(1e308, 1e308, 1e308)", "N:inf"},
        {"Pmt(\"nan\", 0.1, 12)", "N:NaN"},
    };
    expect_all(cases);
}

TEST(Money, MonthRangesArePaidForInSteps) {
    // 2^64 months would spin for centuries; the step budget ends the call.
    const std::string limit = "error: Runtime error: instruction limit exceeded (possible infinite loop)";
    // At 10 of interest a month the loan is paid off within a year, yet the months after that are
    // still walked, so the far end alone must be able to stop the call.
    EXPECT_EQ(formcalc_test::run_script("IPmt(1000, 0.12, 100, 1, 1e30)"), limit);
    // A range of a single month is no cheaper when it starts far out.
    EXPECT_EQ(formcalc_test::run_script("IPmt(1000, 0.12, 100, 1e30, 1e30)"), limit);
    // The last argument is 2^64, one more than a 64-bit counter can hold.
    EXPECT_EQ(formcalc_test::run_script("PPmt(1e6, 0.000001, 100, 1, 18446744073709551616)"), limit);
    // A real loan is a few hundred steps.
    EXPECT_TRUE(formcalc_test::run_script("IPmt(100000, 0.06, 599.55, 1, 360)").starts_with("N:"));
}

// The budget is 100,000 steps for a run. Each single loop below stays under the limit of 10,000
// rounds, so only the step budget can end these scripts.
TEST(Budgets, EveryLoopRoundAndEveryBareStatementIsAStep) {
    const std::string limit = "error: Runtime error: instruction limit exceeded (possible infinite loop)";
    // The rows are sized to go over by little, so that each kind of step matters. Ten times 9,999
    // inner rounds are 99,990, which passes unless the outer rounds and list values are charged
    // too. Fourteen bare statements a round make 139,986, eleven declarations 109,989. Ten calls
    // of an empty function a round make 99,990, and the 9,999 rounds themselves take that over.
    const Case cases[] = {
        // Nested loops over empty bodies: 10^8 rounds without a step before.
        {"for i = 1 upto 9999 do for j = 1 upto 9999 do endfor endfor", limit},
        {"foreach i in (1, 2, 3, 4, 5, 6, 7, 8, 9, 10) do for j = 1 upto 9999 do endfor endfor", limit},
        {"for i = 1 upto 9999 do foreach j in (1,2,3,4,5,6,7,8,9,10) do endfor endfor", limit},
        // Bodies of statements that evaluate nothing below them.
        {"for i = 1 upto 9999 do a b c d e f g h i j 1 2 \"x\" null endfor", limit},
        {"for i = 1 upto 9999 do var a var b var c var d var e var f var g var h var k func f() do endfunc endfor",
         limit},
        {"func f() do endfunc for i = 1 upto 9999 do f() f() f() f() f() f() f() f() f() f() endfor", limit},
        // Loops within the budget still run to their end.
        {"var n = 0 for i = 1 upto 9000 do n = n + 1 endfor n", "N:9000"},
        {"var n = 0 foreach x in (1, 2, 3) do n = n + x endfor n", "N:6"},
    };
    expect_all(cases);
    // A statement that pays for its parts costs no more than before: the
    // 100,000 steps of a script of assignments are still exact.
    std::string exact;
    // Each line costs one step, so this is the largest script of its kind that may pass; charging
    // the assignment as well as its value would break it.
    for (int i = 0; i < 100'000; ++i) exact += "a = 1\n";
    EXPECT_EQ(formcalc_test::run_script(exact), "N:1");
    // 100,000 bare names are 100,000 steps; one more is too many.
    std::string names;
    for (int i = 0; i < 100'000; ++i) names += "a\n";
    EXPECT_EQ(formcalc_test::run_script(names), "Null");
    // The limit itself is allowed and only the step after it fails, which the pair of scripts pins
    // down exactly.
    EXPECT_EQ(formcalc_test::run_script(names + "a\n"), limit);
}

}  // namespace calendar_test
