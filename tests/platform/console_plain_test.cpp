// The plain console's fixed parts: the PC codes of the bytes a terminal key sends, and
// the screen model written out as text lines when there is no terminal to show it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/plain_console.h"

namespace lw {
namespace {

TEST(PlainConsoleKeys, TerminalBytesBecomePcCodes) {
    const std::pair<std::string, std::vector<int>> cases[] = {
        {"a", {'a'}},          {"\r", {13}},            {"\n", {13}},
        {"\x7f", {8}},         {"\t", {9}},             {"\x1b", {27}},
        {"\xc3\xa9", {0x82}},  {"\xe2\x94\x82", {0xB3}}, {"\xe2\x82\xac", {}},  // é, │, €
        {"\xc3", {}},          {"\x1b[A", {0, 72}},     {"\x1b[B", {0, 80}},
        {"\x1b[C", {0, 77}},   {"\x1b[D", {0, 75}},     {"\x1bOA", {0, 72}},
        {"\x1b[H", {0, 71}},   {"\x1b[F", {0, 79}},     {"\x1b[1~", {0, 71}},
        {"\x1b[4~", {0, 79}},  {"\x1b[5~", {0, 73}},    {"\x1b[6~", {0, 81}},
        {"\x1b[2~", {0, 82}},  {"\x1b[3~", {0, 83}},    {"\x1bOP", {0, 59}},
        {"\x1bOS", {0, 62}},   {"\x1b[15~", {0, 63}},   {"\x1b[21~", {0, 68}},
        {"\x1b[24~", {0, 134}}, {"\x1b[1;5A", {0, 72}}, {"\x1b[Z", {0, 15}},
        {"\x1b[99~", {}},      {"\x1b[x", {}},          {"\x1bp", {0, 25}},
        {"\x1b" "E", {0, 18}},    {"\x1b" "1", {0, 120}},  {"\x1b\x1b", {27, 27}},
        {"\x1b!", {27, '!'}},  {"\x1bO", {0, 24}},      {"\x1b[", {27, '['}},
    };
    for (const auto& [bytes, codes] : cases) {
        std::string shown;
        for (unsigned char ch : bytes) shown += "\\x" + std::to_string(ch);
        EXPECT_EQ(terminal_key_codes(bytes), codes) << shown;
    }
}

TEST(PlainConsoleScreen, RowsBecomeLinesWithoutTheBlankRowsAroundThem) {
    console_reset();
    goto_xy(1, 11);
    put_text("Error identifying hardware!");
    goto_xy(3, 13);
    put_text("\xDA\xC4\xBF");  // a frame corner, line and corner
    goto_xy(1, 15);
    put_text("press <CR>   ");
    EXPECT_EQ(screen_as_text(), (std::vector<std::string>{"Error identifying hardware!", "",
                                                          "  ┌─┐", "", "press <CR>"}));
    console_reset();
    EXPECT_TRUE(screen_as_text().empty());
}

}  // namespace
}  // namespace lw
