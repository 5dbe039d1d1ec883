// The last-run record (lastrun.ini) as any text: a record that loads is saved, and that
// saved record loads and saves again to the very same text.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/scratch.h"
#include "fuzz/target.h"
#include "sim/store.h"

LATCHWORK_FUZZ_TARGET(last_run) {
    using namespace lw;
    using namespace lw::sim;
    fuzz::scratch_enter();
    const std::string dir = fuzz::scratch_path("sim"), first = fuzz::scratch_path("sim-1"),
                      second = fuzz::scratch_path("sim-2");
    for (const std::string& folder : {dir, first, second}) fuzz::fresh_folder(folder);
    fuzz::write_host(dir + "/lastrun.ini", data, size);

    LastRun run;
    std::string why;
    const int loaded = store_load_last_run(dir, run, why);
    fuzz::check(loaded != 0, "an existing record was taken for none");
    if (loaded < 0) {
        fuzz::check(!why.empty() && why.find('\n') == std::string::npos,
                    "an unreadable record is not said in one line: " + why);
        return;
    }
    fuzz::check(store_save_last_run(first, run, why), "a loaded record does not save: " + why);
    LastRun again;
    fuzz::check(store_load_last_run(first, again, why) == 1,
                "a saved record does not load: " + why);
    fuzz::check(store_save_last_run(second, again, why), "a reloaded record does not save: " + why);
    const std::vector<unsigned char> once = fuzz::read_host(first + "/lastrun.ini"),
                                     twice = fuzz::read_host(second + "/lastrun.ini");
    const auto differ = std::mismatch(once.begin(), once.end(), twice.begin(), twice.end());
    const auto line_start = [](const std::vector<unsigned char>& text, auto at) {
        auto start = at;
        while (start != text.begin() && start[-1] != '\n') --start;
        return std::string(start, std::find(at, text.end(), '\n'));
    };
    fuzz::check(differ.first == once.end() && differ.second == twice.end(),
                "a saved record saves as another after a reload: \"" +
                    line_start(once, differ.first) + "\" became \"" +
                    line_start(twice, differ.second) + "\"");
}
