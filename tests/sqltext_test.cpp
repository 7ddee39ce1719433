// The byte handling that keeps names, values and comments of an SQL script what they are.
#include "passes/sqltext.h"

#include <gtest/gtest.h>

#include <string>

using namespace relquery;

namespace {

// DuckDB and PostgreSQL refuse text that is not UTF-8, so the script must refuse it first:
// well-formed sequences pass, overlong forms, surrogates, code points past U+10FFFF, stray
// continuation bytes and cut sequences do not.
TEST(sqltext, isutf8) {
    struct example {
        std::string text;
        bool valid;
    } examples[] = {
        {"", true},
        {"plain ASCII, even \x01 and \x7f", true},
        {"\xc3\xa9", true},          // é
        {"\xe2\x82\xac", true},      // €
        {"\xf0\x9d\x84\x9e", true},  // U+1D11E
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"\x80", false},
        {"\xc0\xaf", false},          // overlong /
        {"\xe0\x80\xaf", false},      // overlong /
        {"\xed\xa0\x80", false},      // surrogate U+D800
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
        {"\xe2\x82", false},          // cut short
        {"a\xff", false},
    };
    for (const example& e : examples) EXPECT_EQ(isutf8(e.text), e.valid) << e.text;
}

// Whatever a query holds, its comment stays one line of printable UTF-8: no byte can end the
// comment (a line feed or carriage return) or make the script text invalid.
TEST(sqltext, commenttextholdsnobytethatcouldendit) {
    std::string every;
    for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
    for (const std::string& text :
         {every, std::string("a\r\nb--c/*d\\e"), std::string("\xe2\x82")}) {
        std::string comment = sqlcomment(text);
        EXPECT_TRUE(isutf8(comment));
        for (char c : comment) {
            auto byte = static_cast<unsigned char>(c);
            EXPECT_FALSE(byte < 0x20 || byte == 0x7f) << "byte " << int(byte);
        }
    }
    EXPECT_EQ(sqlcomment("a\nb\\c \xc3\xa9"), "a\\x0Ab\\\\c \xc3\xa9");
}

}  // namespace
