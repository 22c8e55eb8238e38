// The window "语音": the natural voices the program knows (name in Chinese, size, licence
// line, installed or not) and the voices installed by hand, with 下载 (the model card is
// fetched and shown first, then the rest with a progress bar in bytes and percent, and
// 取消), 删除 and 从文件夹添加… (a folder the user chooses, holding a voice they already
// have). A voice whose files are not all pinned cannot be downloaded; the window says why
// and what to do instead. Nothing is fetched without a click of 下载. It exists only while
// it is open and deletes itself when closed, cancelling a download under way.
#pragma once

#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/voice_store/known_voices.h"
#include "platform/voice_store/voice_download.h"

class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace sorvane {

// The downloads the window asks for. Each runs in the background and reports on the
// user-interface thread; one runs at a time.
class VoiceFetcher {
public:
    struct Events {
        std::function<void(const platform::voice_store::DownloadProgress&)> progress;
        // `card` is the model card's text, for a card fetched.
        std::function<void(const platform::voice_store::DownloadResult&, const QString& card)>
            finished;
    };
    virtual ~VoiceFetcher() = default;
    virtual void fetch_card(const platform::voice_store::KnownVoice& voice, Events events) = 0;
    virtual void fetch_voice(const platform::voice_store::KnownVoice& voice, Events events) = 0;
    // Ends the download under way; it then finishes as cancelled.
    virtual void cancel() = 0;
};

// The fetcher over the program's HTTP service and the model hub, into `voices_root`.
std::unique_ptr<VoiceFetcher> hub_voice_fetcher(std::filesystem::path voices_root);

// What the window tells of a download that ended (done or not), in Chinese.
QString download_message(const platform::voice_store::DownloadResult& result);

class VoicesWindow : public QWidget {
    Q_OBJECT

public:
    VoicesWindow(std::unique_ptr<VoiceFetcher> fetcher,
                 std::vector<platform::voice_store::KnownVoice> voices,
                 std::filesystem::path voices_root, QWidget* parent = nullptr);
    ~VoicesWindow() override;

    // The user's steps the window cannot take offscreen; tests put their own in.
    // The folder chosen for 从文件夹添加…, empty when none was.
    std::function<QString()> choose_folder;
    // Whether the user goes on after reading the model card.
    std::function<bool(const QString& voice, const QString& card)> confirm_card;
    // Whether the user confirms `question` (before 删除).
    std::function<bool(const QString& question)> confirm;
    // A Chinese voice was installed (downloaded or added); `name` is its model's stem.
    std::function<void(const QString& name)> installed;
    // Starts the program anew, so that its voice list has the voice installed; false when it
    // could not. Without it the window offers no restart.
    std::function<bool()> restart;

    QTreeWidget* 列表框_语音 = nullptr;  // 名称, 大小, 许可, 状态
    QLabel* 标签_说明 = nullptr;
    QProgressBar* 进度条_下载 = nullptr;
    QPushButton* 按钮_下载 = nullptr;
    QPushButton* 按钮_删除 = nullptr;
    QPushButton* 按钮_从文件夹添加 = nullptr;
    QPushButton* 按钮_取消 = nullptr;
    // Shown once a voice is installed: the voice list is read when the program starts.
    QPushButton* 按钮_重新启动 = nullptr;

    // Lists the voices as they are on disk now, keeping the selection.
    void refresh();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Row {
        platform::voice_store::KnownVoice voice;
        bool known = false;  // from the table; else installed by hand
        bool installed = false;
    };
    const Row* selected() const;
    void update_buttons();
    void download();
    void card_fetched(const platform::voice_store::DownloadResult& result, const QString& card);
    void fetch_voice();
    void voice_fetched(const platform::voice_store::DownloadResult& result);
    void show_progress(const platform::voice_store::DownloadProgress& progress);
    void remove();
    void add_from_folder();
    void set_busy(bool busy);
    void offer_restart();

    std::unique_ptr<VoiceFetcher> fetcher_;
    std::vector<platform::voice_store::KnownVoice> known_;
    std::filesystem::path root_;
    std::vector<Row> rows_;
    std::set<std::string> cards_read_;  // voices whose card the user has read and accepted
    platform::voice_store::KnownVoice downloading_;
    bool busy_ = false;
};

// The reason shown when the build has no engine for natural voices.
inline constexpr const char* kNoRuntimeText =
    "这个程序构建时没有带自然语音的引擎，不能使用自然语音。";

// The reason shown for a voice that cannot be downloaded yet.
inline constexpr const char* kNotPinnedText =
    "这个声音文件的校验值（SHA-256）尚未登记，暂时不能一键下载。"
    "已有它的文件时，可用“从文件夹添加…”安装。";

}  // namespace sorvane
