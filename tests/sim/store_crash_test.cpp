// A save that is interrupted, by a crash or by a write that fails, leaves the previous
// state loadable; what it left behind is ignored and cleared by the next save.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/sim/store_fixture.h"

namespace lw::sim::test {
namespace {

class StoreCrash : public StoreTest {
protected:
    void SetUp() override {
        old_part = patterned_part("Am29F010", 1);
        ASSERT_TRUE(old_part->set_state("protect", "00000001"));
        save_part(*old_part, {.base = 0x240});
        old_ini = read("socket.ini");
    }

    // Saves a different part in a child process whose files may not grow past
    // limit_bytes; the image is larger, so the save dies (or fails) inside a write.
    // Returns the child's wait status.
    int save_in_child(rlim_t limit_bytes, bool survive_limit) {
        pid_t child = fork();
        if (child == 0) {
            signal(SIGXFSZ, survive_limit ? SIG_IGN : SIG_DFL);
            rlimit limit{limit_bytes, limit_bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::unique_ptr<Part> part = patterned_part("Am29F010", 2);
            std::string why;
            bool saved = store_save(dir, SocketContents::Inserted, {.base = 0x2A0}, part.get(), why);
            _exit(saved ? 0 : why.empty() ? 2 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }

    void expect_old_state() {
        SocketState state = load_ok();
        ASSERT_EQ(state.contents, SocketContents::Inserted);
        EXPECT_EQ(state.part->memories()[0].bytes, old_part->memories()[0].bytes);
        EXPECT_EQ(state.part->state().at("protect"), "00000001");
        EXPECT_EQ(state.card.base, 0x240);
    }

    std::unique_ptr<Part> old_part;
    std::string old_ini;
};

TEST_F(StoreCrash, KilledInsideAnImageWrite_OldStateLoadsAndLeftoversAreIgnored) {
    int status = save_in_child(4096, false);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(read("socket.ini"), old_ini);
    EXPECT_GT(files().size(), 3u) << "the crash should leave a temporary file";
    expect_old_state();

    // The next save clears what the crash left.
    std::unique_ptr<Part> next = patterned_part("Am29F010", 3);
    save_part(*next);
    EXPECT_EQ(files(), (std::vector<std::string>{image_of("flash"), "lock", "socket.ini"}));
    EXPECT_EQ(load_ok().part->memories()[0].bytes, next->memories()[0].bytes);
}

TEST_F(StoreCrash, AWriteThatFails_ReportsAndLeavesTheOldStateAlone) {
    int status = save_in_child(4096, true);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the save must fail with a reason";
    EXPECT_EQ(read("socket.ini"), old_ini);
    expect_old_state();
}

TEST_F(StoreCrash, KilledAfterTheImagesBeforeTheIniRename_OldStateLoads) {
    // The images of the new generation are complete; socket.ini still names the old.
    std::string new_image = image_of("flash");
    new_image.replace(new_image.find('.'), std::string::npos, ".77.bin");
    write(new_image, std::string(0x20000, '\0'));
    write(".tmp.socket.ini.Ab12Cd", "[socket]\npart = Am29F0");
    expect_old_state();

    std::unique_ptr<Part> next = patterned_part("Am29F010", 3);
    save_part(*next);
    EXPECT_EQ(files(), (std::vector<std::string>{image_of("flash"), "lock", "socket.ini"}));
    EXPECT_NE(image_of("flash"), new_image);  // a save never reuses a generation on disk
}

}  // namespace
}  // namespace lw::sim::test
