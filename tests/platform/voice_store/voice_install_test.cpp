// Voices added from a folder the user chooses, and removed: only a voice that loads is
// copied, whole or not at all, and the user's folder is left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/sapi/neural_model.h"
#include "platform/sapi/piper_voice.h"
#include "platform/voice_store/voice_install.h"
#include "tests/platform/sapi/neural_fixture.h"

namespace sorvane::platform::voice_store {
namespace {

namespace fs = std::filesystem;
using namespace sapi::testing;

// Each test gets a base folder of its own with two sides: Downloads/voice, laid out as the user's
// folder, and voices, the root that add_voice_from_folder() copies into. Keeping them apart lets a
// test check that one is left alone while the other changes.
class AddVoice : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() /
               ("sorvane_add_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        // Named but not created, so adding the first voice also has to make the root.
        root = base / "voices";
    }
    void TearDown() override { fs::remove_all(base); }

    // A folder of the user's holding a Mandarin voice; `model` replaces its model's bytes.
    fs::path users_voice(const std::string& model = tiny_model_bytes()) {
        // Two levels below base and outside `root`, so what is laid here can never be taken for an
        // installed voice.
        const fs::path from = base / "Downloads" / "voice";
        write_file(from / "zh_CN-tiny-medium.onnx", model);
        // The description gives the language as zh_CN, in keeping with the r.chinese that the
        // first test expects.
        write_file(from / "zh_CN-tiny-medium.onnx.json",
                   voice_json("pinyin", phoneme_map_json(pinyin_fixture_symbols()),
                              R"("language": {"code": "zh_CN"}, "dataset": "tiny")"));
        write_file(from / "MODEL_CARD", "card");
        // A file that is no part of the voice. It shows that the voice's files are picked out and
        // the folder is not copied as it stands.
        write_file(from / "notes.txt", "not copied");
        return from;
    }

    fs::path base, root;
};

TEST_F(AddVoice, AVoiceThatLoadsIsCopiedIntoAFolderOfItsName) {
    // A voice is added only if it loads, and that needs the neural runtime; a build without it
    // skips this test.
    if (!sapi::neural_runtime_built_in()) GTEST_SKIP() << "natural voices are not built in";
    const fs::path from = users_voice();
    const AddResult r = add_voice_from_folder(from, root);
    ASSERT_EQ(r.outcome, AddOutcome::added) << r.failure;
    EXPECT_EQ(r.name, "zh_CN-tiny-medium");
    EXPECT_TRUE(r.chinese);
    std::vector<std::string> copied;
    for (const auto& e : fs::directory_iterator(root / r.name))
        copied.push_back(e.path().filename().string());
    // directory_iterator gives entries in no fixed order, so the names are sorted before they are
    // compared.
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"MODEL_CARD", "zh_CN-tiny-medium.onnx",
                                                "zh_CN-tiny-medium.onnx.json"}));
    EXPECT_TRUE(fs::exists(from / "zh_CN-tiny-medium.onnx"));  // the user's copy stays
    std::string why;
    // Loads the copy and not the source, so a file that was left out or damaged on the way would
    // show here.
    EXPECT_TRUE(sapi::load_piper_voice(root / r.name, why)) << why;
    // Only the installed voice is a voice place; no staging is left.
    EXPECT_EQ(sapi::voice_places(root), std::vector<fs::path>{root / r.name});

    // The source folder is unchanged, so the name already present under `root` is what makes the
    // second call end differently.
    EXPECT_EQ(add_voice_from_folder(from, root).outcome, AddOutcome::already_installed);

    // Stands for what a broken-off download of the same voice leaves behind. Removing the voice
    // has to take this folder along with the installed one.
    fs::create_directories(root / ".zh_CN-tiny-medium.download");
    std::string failure;
    ASSERT_TRUE(remove_voice(r.name, root, failure)) << failure;
    EXPECT_TRUE(sapi::voice_places(root).empty());
    EXPECT_FALSE(fs::exists(root / ".zh_CN-tiny-medium.download"));
}

TEST_F(AddVoice, AFolderWithoutAVoiceThatLoadsCopiesNothing) {
    struct Case {
        const char* name;
        // Lays the folder out when called and returns its path. The loop clears `base` first, so a
        // folder made while the table is built would be gone before its use.
        std::function<fs::path()> lay;
    };
    const Case cases[] = {
        {"empty folder",
         [&] {
             fs::create_directories(base / "empty");
             return base / "empty";
         }},
        {"corrupt model", [&] { return users_voice("this is not a model"); }},
        {"no description",
         [&] {
             // Starts from a whole voice and takes away only the description, so nothing else can
             // be the cause of the refusal.
             const fs::path from = users_voice();
             fs::remove(from / "zh_CN-tiny-medium.onnx.json");
             return from;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        const AddResult r = add_voice_from_folder(c.lay(), root);
        EXPECT_EQ(r.outcome, AddOutcome::not_a_voice);
        EXPECT_FALSE(r.failure.empty());
        // The root may be missing or empty, but may hold nothing, not even staging. The order of
        // the two tests matters: is_empty() throws on a path that does not exist.
        EXPECT_FALSE(fs::exists(root) && !fs::is_empty(root));
    }
}

TEST(RemoveVoice, ANameThatIsNotOneFolderIsRefused) {
    const fs::path root = fs::temp_directory_path() / "sorvane_remove_refused";
    std::string failure;
    // Joined to the root, "" is the root itself, ".." its parent and "../x" a folder beside it. A
    // leading dot is how staging folders are named, so such a name is no voice either.
    for (const std::string name : {"", "..", "../x", ".hidden"})
        EXPECT_FALSE(remove_voice(name, root, failure)) << name;
}

}  // namespace
}  // namespace sorvane::platform::voice_store
