// A scratch state directory and a few ways to write and bend what the store keeps.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sim/part.h"
#include "sim/store.h"
#include "tests/support/temp_dir.h"

namespace lw::sim::test {

class StoreTest : public ::testing::Test {
public:
    lw::test::TempDir temp;
    std::string dir = temp.path() + "/state/sim";  // created by the first save

    // A fresh part with a recognisable pattern in its first memory.
    static std::unique_ptr<Part> patterned_part(const char* type, uint8_t seed = 0) {
        const PartModel* model = find_part_model(type);
        EXPECT_NE(model, nullptr) << type;
        std::unique_ptr<Part> part = model->create();
        std::vector<uint8_t>& bytes = part->memories()[0].bytes;
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
        return part;
    }

    void save_part(Part& part, CardSettings card = {}) {
        std::string why;
        ASSERT_TRUE(store_save(dir, SocketContents::Inserted, card, &part, why)) << why;
    }

    SocketState load_ok() {
        SocketState state;
        std::string why;
        EXPECT_TRUE(store_load(dir, state, why)) << why;
        return state;
    }

    std::string file(const std::string& name) const { return dir + "/" + name; }

    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void write(const std::string& name, const std::string& data) const {
        std::ofstream(file(name), std::ios::binary | std::ios::trunc) << data;
    }

    // Replaces the first occurrence of from in socket.ini.
    void edit_ini(const std::string& from, const std::string& to) const {
        std::string text = read("socket.ini");
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from << " not in\n" << text;
        write("socket.ini", text.replace(at, from.size(), to));
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The image file socket.ini names for a memory.
    std::string image_of(const std::string& memory) const {
        std::string text = read("socket.ini");
        size_t section = text.find("[memory " + memory + "]");
        size_t key = text.find("image = ", section);
        if (section == std::string::npos || key == std::string::npos) return "";
        key += 8;
        return text.substr(key, text.find('\n', key) - key);
    }
};

}  // namespace lw::sim::test
