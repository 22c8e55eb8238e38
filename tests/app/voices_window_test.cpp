// The window 语音 with a fetcher that the test answers by hand: a voice not pinned cannot be
// downloaded and says why; 下载 fetches and shows the model card before the rest, shows the
// bytes and percent, can be cancelled, tells each failure and skips the card on a retry;
// 删除 and 从文件夹添加… change the voices folder only as the user confirms and only with a
// voice that loads.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/voices_window.h"
#include "platform/sapi/neural_model.h"
#include "tests/platform/sapi/neural_fixture.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
namespace vs = platform::voice_store;

// Stands in for the network: it counts the requests and keeps their callbacks, and nothing is
// answered until the test calls them. The window owns the fetcher, so the record lives outside it,
// in the fixture, where the test can still reach it.
class FakeFetcher final : public VoiceFetcher {
public:
    struct Calls {
        int cards = 0;
        int voices = 0;
        int cancels = 0;
        // Replaced by each fetch, so a test must answer one request before it causes the next.
        Events events;  // of the latest call
    };
    explicit FakeFetcher(Calls& calls) : calls_(calls) {}
    void fetch_card(const vs::KnownVoice&, Events events) override {
        ++calls_.cards;
        calls_.events = std::move(events);
    }
    void fetch_voice(const vs::KnownVoice&, Events events) override {
        ++calls_.voices;
        calls_.events = std::move(events);
    }
    // Only counts. The download ends when the test reports the cancelled outcome.
    void cancel() override { ++calls_.cancels; }

private:
    Calls& calls_;
};

// A voice with a size and hash for each file, which is what makes it downloadable here. The sizes
// add up to 3,000,000 bytes, shown as 3.0 MB; with approximate_bytes at 0, the sum can come only
// from the files. The hash is a filler, as the fake fetcher delivers no bytes to compare with it.
vs::KnownVoice pinned_voice() {
    const std::string hash(64, 'a');
    return {.name = "zh_CN-test-medium",
            .chinese_name = "普通话·自然女声（test）",
            .repository = "test/voices",
            .revision = "main",
            .hub_path = "zh/test",
            .files = {{"MODEL_CARD", 1000, hash},
                      {"zh_CN-test-medium.onnx.json", 1000, hash},
                      {"zh_CN-test-medium.onnx", 2'998'000, hash}},
            .licence = "CC0",
            .approximate_bytes = 0};
}

// The folder and both files carry the voice's name. The contents are no working voice, but are
// enough for the window to list it as installed.
void lay_installed(const fs::path& root, const std::string& name) {
    fs::create_directories(root / name);
    std::ofstream(root / name / (name + ".onnx")) << "model";
    std::ofstream(root / name / (name + ".onnx.json")) << "{}";
}

class VoicesWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Builds and shows the window with its questions and its restart replaced by functions of the
    // fixture, so no dialog waits for a user. The answers are read when a question is asked, so a
    // test can change them between clicks. Files that should be there from the start must be laid
    // down before this call.
    VoicesWindow& open(std::vector<vs::KnownVoice> voices) {
        window = std::make_unique<VoicesWindow>(std::make_unique<FakeFetcher>(calls),
                                                std::move(voices), root);
        // The unique_ptr owns the window; if closing deleted it as well, it would be freed twice.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->confirm_card = [this](const QString&, const QString& card) {
            cards_shown << card;
            return accept_card;
        };
        window->confirm = [this](const QString&) { return confirm_answer; };
        window->installed = [this](const QString& name) { installed << name; };
        // Counts the request in place of starting the program again.
        window->restart = [this] {
            ++restarts;
            return true;
        };
        window->show();
        return *window;
    }
    // The row must exist: topLevelItem gives null past the end. Column 0 is the name, 1 the size
    // and 3 the state.
    QString cell(int row, int column) const {
        return window->列表框_语音->topLevelItem(row)->text(column);
    }
    QString told() const { return window->标签_说明->text(); }

    QTemporaryDir dir;
    // Built from dir, which must therefore stay declared before it. The folder itself is not made
    // here, so a test starts without one unless it lays a voice down.
    fs::path root = fs::path(dir.path().toStdString()) / "voices";
    FakeFetcher::Calls calls;
    std::unique_ptr<VoicesWindow> window;
    QStringList cards_shown, installed;
    bool accept_card = true;
    bool confirm_answer = true;
    int restarts = 0;
};

TEST_F(VoicesWindowTest, AVoiceWhosePinsAreMissingIsListedButNotDownloaded) {
    VoicesWindow& w = open(vs::known_voices());
    ASSERT_EQ(w.列表框_语音->topLevelItemCount(), 1);
    EXPECT_EQ(cell(0, 0), QStringLiteral("普通话·自然女声（chaowen）"));
    // Without pinned files the size is only approximate and says so; a pinned voice shows its sum
    // without that word.
    EXPECT_EQ(cell(0, 1), QStringLiteral("约 63 MB"));
    EXPECT_FALSE(cell(0, 2).isEmpty());
    EXPECT_EQ(cell(0, 3), QStringLiteral("未安装"));
    EXPECT_FALSE(w.按钮_下载->isEnabled());
    // A build without the engine says that first: no natural voice can be used at all.
    EXPECT_EQ(told(),
              QString::fromUtf8(platform::sapi::neural_runtime_built_in() ? kNotPinnedText
                                                                          : kNoRuntimeText));
    EXPECT_EQ(w.标签_说明->textFormat(), Qt::PlainText);
    // A click on a disabled button does nothing, so neither the card nor the voice may be asked
    // for.
    w.按钮_下载->click();
    EXPECT_EQ(calls.cards + calls.voices, 0);
}

TEST_F(VoicesWindowTest, TheCardComesFirstThenTheProgressThenTheVoiceIsInstalled) {
    if (!platform::sapi::neural_runtime_built_in()) GTEST_SKIP() << "no natural voices built in";
    VoicesWindow& w = open({pinned_voice()});
    EXPECT_EQ(cell(0, 1), QStringLiteral("3.0 MB"));
    ASSERT_TRUE(w.按钮_下载->isEnabled());
    w.按钮_下载->click();
    EXPECT_EQ(calls.cards, 1);
    EXPECT_EQ(calls.voices, 0);  // nothing more before the card is read
    EXPECT_FALSE(w.按钮_下载->isEnabled());
    EXPECT_FALSE(w.按钮_从文件夹添加->isEnabled());
    // Answers the card request with the card's text. The window shows it through confirm_card and,
    // as that returns true, asks for the voice, so from here calls.events belongs to the voice
    // request.
    calls.events.finished({vs::DownloadOutcome::done, "", 0}, QStringLiteral("License: CC0"));
    EXPECT_EQ(cards_shown, QStringList{QStringLiteral("License: CC0")});
    ASSERT_EQ(calls.voices, 1);

    EXPECT_TRUE(w.进度条_下载->isVisible());
    EXPECT_TRUE(w.按钮_取消->isEnabled());
    // 1,500,000 of 3,000,000 bytes is 50 percent, in megabytes of a million bytes.
    calls.events.progress({1'500'000, 3'000'000});
    EXPECT_EQ(w.进度条_下载->value(), 50);
    EXPECT_EQ(w.进度条_下载->text(), QStringLiteral("1.5 MB / 3.0 MB（50%）"));

    // The fake fetcher writes nothing, so the files are put in place before the download is
    // reported as done.
    lay_installed(root, "zh_CN-test-medium");
    calls.events.finished({vs::DownloadOutcome::done, "", 0}, {});
    EXPECT_FALSE(w.进度条_下载->isVisible());
    EXPECT_EQ(cell(0, 3), QStringLiteral("已安装"));
    EXPECT_EQ(installed, QStringList{QStringLiteral("zh_CN-test-medium")});
    EXPECT_TRUE(w.按钮_删除->isEnabled());
    EXPECT_FALSE(w.按钮_下载->isEnabled());
    EXPECT_TRUE(told().contains(QStringLiteral("重新启动")));
    // The voice list is read at the start: the window offers to start again.
    ASSERT_TRUE(w.按钮_重新启动->isVisible());
    w.按钮_重新启动->click();
    EXPECT_EQ(restarts, 1);
}

TEST_F(VoicesWindowTest, ADeclinedCardFetchesNothingMoreAndARetrySkipsAReadCard) {
    if (!platform::sapi::neural_runtime_built_in()) GTEST_SKIP() << "no natural voices built in";
    VoicesWindow& w = open({pinned_voice()});
    accept_card = false;
    w.按钮_下载->click();
    calls.events.finished({vs::DownloadOutcome::done, "", 0}, QStringLiteral("card"));
    // Declining ends the attempt and frees the button for another.
    EXPECT_EQ(calls.voices, 0);
    EXPECT_TRUE(w.按钮_下载->isEnabled());
    EXPECT_FALSE(w.按钮_重新启动->isVisible());

    accept_card = true;
    w.按钮_下载->click();
    EXPECT_EQ(calls.cards, 2);  // not read yet: shown again
    calls.events.finished({vs::DownloadOutcome::done, "", 0}, QStringLiteral("card"));
    ASSERT_EQ(calls.voices, 1);
    // The voice fails after its card was accepted. The next press goes straight to the voice:
    // cards stays at 2 while voices rises to 2.
    calls.events.finished({vs::DownloadOutcome::truncated, "zh_CN-test-medium.onnx", 0}, {});
    w.按钮_下载->click();
    EXPECT_EQ(calls.cards, 2);
    EXPECT_EQ(calls.voices, 2);
}

TEST_F(VoicesWindowTest, CancelAndEachFailureAreToldAndLeaveTheVoiceNotInstalled) {
    if (!platform::sapi::neural_runtime_built_in()) GTEST_SKIP() << "no natural voices built in";
    struct Case {
        vs::DownloadOutcome outcome;
        int status;
        const char* told;  // a part of what the window says
    };
    // Each text is only a part of the message, so the rest of the wording may change. The refused
    // and not found cases also check that the status reaches the user.
    const Case cases[] = {
        {vs::DownloadOutcome::cancelled, 0, "已取消"},
        {vs::DownloadOutcome::no_network, 0, "检查网络"},
        {vs::DownloadOutcome::not_found, 404, "zh_CN-test-medium.onnx（404）"},
        {vs::DownloadOutcome::refused, 503, "状态 503"},
        {vs::DownloadOutcome::mismatch, 0, "校验值与登记的不符"},
        {vs::DownloadOutcome::truncated, 0, "从中断处继续"},
        {vs::DownloadOutcome::disk_full, 0, "磁盘空间不足"},
    };
    VoicesWindow& w = open({pinned_voice()});
    w.按钮_下载->click();
    calls.events.finished({vs::DownloadOutcome::done, "", 0}, QStringLiteral("card"));
    // Each pass starts with a voice download running: the first from the accepted card above, the
    // later ones from the retry at the end of the pass before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        ASSERT_TRUE(w.按钮_取消->isEnabled());
        if (c.outcome == vs::DownloadOutcome::cancelled) {
            w.按钮_取消->click();
            // Stays at 1, since only the first case presses the cancel button; the message still
            // depends on the outcome reported next.
            EXPECT_EQ(calls.cancels, 1);
        }
        calls.events.finished({c.outcome, "zh_CN-test-medium.onnx", c.status}, {});
        EXPECT_TRUE(told().contains(QString::fromUtf8(c.told))) << told().toStdString();
        EXPECT_EQ(cell(0, 3), QStringLiteral("未安装"));
        EXPECT_FALSE(w.进度条_下载->isVisible());
        EXPECT_FALSE(w.按钮_取消->isEnabled());
        EXPECT_TRUE(installed.isEmpty());
        w.按钮_下载->click();  // the retry
    }
}

// Needs no built-in engine, so unlike the download tests it is never skipped.
TEST_F(VoicesWindowTest, RemoveAsksFirstAndTakesTheFilesAway) {
    lay_installed(root, "zh_CN-test-medium");
    lay_installed(root, "by-hand");
    VoicesWindow& w = open({pinned_voice()});
    // The known voice comes first, then the folder that matches no known voice, listed under its
    // folder name.
    ASSERT_EQ(w.列表框_语音->topLevelItemCount(), 2);  // the one installed by hand too
    EXPECT_EQ(cell(1, 0), QStringLiteral("by-hand"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("已安装"));
    // The selected row decides which voice is removed.
    w.列表框_语音->setCurrentItem(w.列表框_语音->topLevelItem(0));
    confirm_answer = false;
    w.按钮_删除->click();
    EXPECT_TRUE(fs::exists(root / "zh_CN-test-medium"));
    confirm_answer = true;
    w.按钮_删除->click();
    EXPECT_FALSE(fs::exists(root / "zh_CN-test-medium"));
    // The row stays, as the voice is still a known one; only its state changes. The neighbouring
    // voice must be untouched.
    EXPECT_EQ(cell(0, 3), QStringLiteral("未安装"));
    EXPECT_TRUE(fs::exists(root / "by-hand"));
}

TEST_F(VoicesWindowTest, AddFromFolderTakesOnlyAVoiceThatLoads) {
    if (!platform::sapi::neural_runtime_built_in()) GTEST_SKIP() << "no natural voices built in";
    using namespace platform::sapi::testing;
    const fs::path users = fs::path(dir.path().toStdString()) / "mine";
    // The settings file beside it is valid from the start, so the refusal can come only from the
    // model's bytes.
    platform::sapi::testing::write_file(users / "zh_CN-mine-medium.onnx", "not a model");
    platform::sapi::testing::write_file(
        users / "zh_CN-mine-medium.onnx.json",
        voice_json("pinyin", phoneme_map_json(pinyin_fixture_symbols())));
    VoicesWindow& w = open({pinned_voice()});
    w.choose_folder = [&] { return QString::fromStdString(users.string()); };
    w.按钮_从文件夹添加->click();
    EXPECT_TRUE(told().contains(QStringLiteral("没有可以载入的语音"))) << told().toStdString();
    EXPECT_FALSE(fs::exists(root / "zh_CN-mine-medium"));
    EXPECT_TRUE(installed.isEmpty());

    // Replacing the model alone makes the same folder acceptable, and the voice is copied into a
    // folder named after its file.
    platform::sapi::testing::write_file(users / "zh_CN-mine-medium.onnx", tiny_model_bytes());
    w.按钮_从文件夹添加->click();
    EXPECT_TRUE(fs::exists(root / "zh_CN-mine-medium" / "zh_CN-mine-medium.onnx"));
    EXPECT_EQ(installed, QStringList{QStringLiteral("zh_CN-mine-medium")});
    ASSERT_EQ(w.列表框_语音->topLevelItemCount(), 2);
    EXPECT_EQ(cell(1, 3), QStringLiteral("已安装"));

    w.choose_folder = [] { return QString(); };  // the dialog closed without a choice
    w.按钮_从文件夹添加->click();
    // Still 1 from the successful addition: an empty path adds nothing.
    EXPECT_EQ(installed.size(), 1);
}

}  // namespace
}  // namespace sorvane
