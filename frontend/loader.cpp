#include "frontend/loader.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "frontend/buffer.h"
#include "frontend/hex_input.h"
#include "frontend/screen.h"
#include "frontend/window.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace lw {

std::string browser_directory;
std::string browser_pattern = "*.*";

void loader_reset() {
    browser_directory.clear();
    browser_pattern = "*.*";
}

namespace {

constexpr size_t kMaxRows = 1000;
constexpr int kListRows = 18;
constexpr size_t kTypedNameMax = 12;
constexpr size_t kPatternMax = 12;
constexpr uint8_t kSearchAll = 0x37;  // read-only, hidden, system, directory, archive
// The file name field on row 14 of the right panel runs from column 53 to the panel's
// last inner column, 79: a name is shown cut to the field, with a blank after it.
constexpr int kNameColumn = 53;
constexpr int kNameRow = 14;
constexpr int kNameField = 79 - kNameColumn + 1;
constexpr size_t kNameShown = kNameField - 1;

// The browser's list state for one call of buffer_load.
struct Browser {
    std::vector<DirEntry> rows;
    int top = 0;
    int sel = 0;
    bool list_mode = false;
    bool rescan = true;
    std::string file_name;  // typed name, then the chosen file's full DOS name
};

// "C:" alone names the drive's current directory in DOS: searches use its root.
std::string search_dir(const std::string& path) {
    return path.size() == 2 && path[1] == ':' ? path + "\\" : path;
}

std::string join_path(const std::string& path, const std::string& name) {
    return !path.empty() && path.back() == '\\' ? path + name : path + "\\" + name;
}

void draw_drive_letters() {
    char current = static_cast<char>(std::toupper(
        static_cast<unsigned char>(browser_directory.empty() ? ' ' : browser_directory[0])));
    for (int i = 0; i < 13; ++i) {
        for (char letter : {static_cast<char>('A' + i), static_cast<char>('N' + i)}) {
            text_attr(letter == current ? kAttrPanel : kAttrDialog);
            goto_xy(letter < 'N' ? 3 : 6, 4 + i);
            cprintf("%c:", letter);
        }
    }
}

void scan_directory(Browser& browser) {
    browser.rows.clear();
    std::string dir = search_dir(browser_directory);
    for (DirEntry& entry : dos_find(dir, "*.*", kSearchAll)) {
        if (browser.rows.size() >= kMaxRows) break;
        if (!(entry.attr & kAttrDirectory) || entry.name == ".") continue;
        entry.attr = kAttrDirectory;
        entry.size = 0;
        browser.rows.push_back(entry);
    }
    for (DirEntry& entry : dos_find(dir, browser_pattern, kSearchAll)) {
        if (browser.rows.size() >= kMaxRows) break;
        if (entry.attr & (kAttrDirectory | 0x08)) continue;
        browser.rows.push_back(entry);
    }
    text_attr(kAttrPanel);
    goto_xy(2, 2);
    cprintf("%-38.38s", join_path(browser_directory, browser_pattern).c_str());
    text_attr(kAttrDialog);
    std::sort(browser.rows.begin(), browser.rows.end(), [](const DirEntry& a, const DirEntry& b) {
        return a.attr != b.attr ? a.attr < b.attr : a.name < b.name;
    });
    browser.top = browser.sel = 0;
}

void draw_list(const Browser& browser) {
    for (int i = 0; i < kListRows; ++i) {
        int index = browser.top + i;
        text_attr(index == browser.sel ? kAttrPanel : kAttrDialog);
        goto_xy(9, 4 + i);
        if (index >= static_cast<int>(browser.rows.size())) {
            cprintf("%30s", "");
            continue;
        }
        const DirEntry& row = browser.rows[index];
        cprintf("%-12.12s ", row.name.c_str());
        if (row.attr == kAttrDirectory)
            put_text("  <DIR>");
        else
            cprintf("%7ld", static_cast<long>(row.size));
        cprintf("  %02d-%02d-%02d", (row.date >> 5) & 0x0F, row.date & 0x1F,
                (80 + (row.date >> 9)) % 100);
    }
    text_attr(kAttrDialog);
}

// The name in the file name field, cut to it; the rest of the field is blanked, so that
// nothing stays of a longer name shown before. The cursor follows the name.
void show_file_name(const std::string& name) {
    goto_xy(kNameColumn, kNameRow);
    cprintf("%-*.*s", kNameField, static_cast<int>(kNameShown), name.c_str());
    goto_xy(kNameColumn + static_cast<int>(std::min(name.size(), kNameShown)), kNameRow);
}

// F1: a new file pattern typed on the list panel's last row.
void enter_pattern(Browser& browser) {
    text_attr(kAttrPanel);
    window_clear(21, 1, 21, 38);
    goto_xy(2, 22);
    cprintf("Files(%-12s):", browser_pattern.c_str());
    std::string text;
    for (;;) {
        goto_xy(22, 22);
        cprintf("%s ", text.c_str());
        goto_xy(22 + static_cast<int>(text.size()), 22);
        const int code = read_plain_key();
        if (code == 0) {
            continue;
        } else if (code == key::Backspace) {
            if (!text.empty()) text.pop_back();
        } else if (code == key::Enter || code == key::LineFeed) {
            if (!text.empty()) {
                browser_pattern = text;
                browser.rescan = true;
            }
            break;
        } else if (code == key::Esc) {
            break;
        } else if (text.size() < kPatternMax) {
            text.push_back(static_cast<char>(code));
        }
    }
    text_attr(kAttrDialog);
    window_clear(21, 1, 21, 38);
}

void list_key(Browser& browser, int scan_code) {
    int n = static_cast<int>(browser.rows.size());
    int& top = browser.top;
    int& sel = browser.sel;
    switch (scan_code) {
        case key::F1: enter_pattern(browser); break;
        case key::Home: top = sel = 0; break;
        case key::Up:
            if (sel > 0) --sel;
            if (sel < top) top = sel;
            break;
        case key::PgUp:
            sel = std::max(sel - 9, 0);
            if (sel < top) top = std::max(top - 9, 0);
            break;
        case key::End:
            top = std::max(n - kListRows, 0);
            sel = std::max(n - 1, 0);
            break;
        case key::Down:
            if (sel + 1 < n) ++sel;
            if (sel >= top + kListRows) ++top;
            break;
        case key::PgDn:
            sel = std::max(std::min(sel + 9, n - 1), 0);
            if (sel >= top + kListRows) {
                top += 9;
                if (top + kListRows >= n) top = std::max(n - kListRows, 0);
            }
            break;
        default: break;
    }
}

// A drive letter is taken only when a search of its root finds something.
void select_drive(Browser& browser, int code) {
    char letter = static_cast<char>(std::toupper(code));
    std::string root = std::string(1, letter) + ":";
    if (!drive_mapped(letter) || dos_find(root + "\\", "*.*", kSearchAll).empty()) return;
    browser_directory = root;
    browser.rescan = true;
}

// Returns true when a file is chosen, false on Esc.
bool browse(Browser& browser) {
    for (;;) {
        text_attr(kAttrBackground);
        window_clear(23, 0, 23, 79);
        text_attr(kAttrPanel);
        print_at(1, 24,
                 browser.list_mode
                     ? "Command:Tab PgUp PgDn Up Home End Esc Enter Drive-letter F1:files"
                     : "Command:Tab Esc Enter");
        text_attr(kAttrDialog);
        frame_double = browser.list_mode ? 1 : 0;
        window_frame(0, 0, 22, 39);
        frame_double = browser.list_mode ? 0 : 1;
        window_frame(12, 40, 22, 79);
        frame_double = 0;
        if (browser.rescan) {
            browser.rescan = false;
            draw_drive_letters();
            scan_directory(browser);
        }
        draw_list(browser);
        show_file_name(browser.file_name);

        int code = get_key();
        if (code == 0) {
            int scan_code = get_key();
            if (browser.list_mode) list_key(browser, scan_code);
        } else if (code == key::Backspace) {
            if (!browser.file_name.empty()) browser.file_name.pop_back();
        } else if (code == key::Tab) {
            browser.list_mode = !browser.list_mode;
        } else if (code == key::Enter || code == key::LineFeed) {
            if (!browser.list_mode) {
                browser.file_name = join_path(browser_directory, browser.file_name);
                return true;
            }
            if (browser.rows.empty()) continue;  // nothing to open in an empty list
            const DirEntry& row = browser.rows[browser.sel];
            if (row.attr != kAttrDirectory) {
                browser.file_name = join_path(browser_directory, row.name);
                return true;
            }
            if (row.name == "..") {
                size_t cut = browser_directory.rfind('\\');
                if (cut != std::string::npos) browser_directory.resize(cut);
            } else {
                browser_directory = join_path(browser_directory, row.name);
            }
            browser.rescan = true;
        } else if (code == key::Esc) {
            return false;
        } else if (browser.list_mode) {
            if (std::isalpha(code)) select_drive(browser, code);
        } else if (browser.file_name.size() < kTypedNameMax) {
            browser.file_name.push_back(static_cast<char>(code));
        }
    }
}

// B, I or M (either case); 0 on Esc.
int ask_format() {
    print_at(42, 15, "<B>in,<I>ntel HEX,<M>otorola S HEX : ");
    for (;;) {
        int code = get_key();
        if (code == 0) {
            get_key();
            continue;
        }
        if (code == key::Esc) return 0;
        int format = std::toupper(code);
        if (format == 'B' || format == 'I' || format == 'M') return format;
    }
}

// The typed load address; false on Esc.
bool ask_load_address(uint32_t& address) {
    goto_xy(42, 16);
    cprintf("Load address(%05lX) : ", static_cast<unsigned long>(buffer_start));
    InputField field{};
    field.max_length = 6;
    int16_t result = field_edit(field);
    if (result < 0) return false;
    address = buffer_start;
    if (result == 1 && field.length > 0) {
        address = 0;
        parse_hex(field.text, address);
    }
    return true;
}

void show_load_result(const LoadResult& result) {
    text_attr(kAttrDialog);
    print_at(42, 17, "Loaded... ");
    goto_xy(42, 18);
    if (result.status == LoadStatus::Loaded) {
        put_char(7);
        cprintf("Ok !   END ADDR. : %05lX", static_cast<unsigned long>(result.end_address));
    } else {
        text_attr(kAttrError);
        cprintf(result.status == LoadStatus::BadChecksum ? "Check sum error in line %lu !"
                                                         : "Bad record in line %lu !",
                static_cast<unsigned long>(result.line));
        text_attr(kAttrDialog);
    }
    print_at(42, 21, "Press any key to continue");
    print_at(42, 22, "Or press CR to back to menu");
}

}  // namespace

int16_t buffer_load() {
    text_window(1, 1, kScreenCols, kScreenRows);
    text_attr(kAttrBackground);
    window_clear(0, 0, 24, 39);
    text_attr(kAttrDialog);
    window_open(0, 0, 22, 39);
    window_open(2, 1, 16, 7);
    print_at(42, 14, "File name: ");
    text_attr(kAttrPanel);
    print_at(42, 12, "  LOAD :");

    Browser browser;
    for (;;) {
        text_attr(kAttrDialog);
        window_open(12, 40, 22, 79);
        print_at(42, 14, "File name: ");
        browser.file_name.clear();
        browser.list_mode = false;
        browser.rescan = true;
        if (!browse(browser)) return 0;

        text_attr(kAttrDialog);
        show_file_name(browser.file_name.substr(browser.file_name.rfind('\\') + 1));
        int format = ask_format();
        if (format == 0) return 0;
        uint32_t load_address;
        if (!ask_load_address(load_address)) return 0;

        text_attr(kAttrBusy);
        print_at(42, 17, "Loading...");
        LoadResult result = format == 'B'   ? load_bin(browser.file_name, load_address)
                            : format == 'I' ? load_intel_hex(browser.file_name)
                                            : load_motorola(browser.file_name, load_address);
        if (result.status == LoadStatus::OpenError || result.status == LoadStatus::WriteError) {
            // The reader has sounded the beep of a failed write already.
            if (result.status == LoadStatus::OpenError) error_beep();
            text_attr(kAttrError);
            print_at(42, 17, result.status == LoadStatus::OpenError ? "File open error !"
                                                                     : "File write error !");
            return 1;
        }
        show_load_result(result);

        int code = get_key();
        if (code == 0) get_key();
        if (code == 0 || code == key::Enter || code == key::LineFeed) return 1;
    }
}

}  // namespace lw
