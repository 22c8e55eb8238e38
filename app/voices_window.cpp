/*
 * Shows a table of voices and carries out downloading, removing and adding them. A download passes
 * through two fetches: the model card, which the user must accept, then the voice files; the
 * fetcher does the work on a detached thread and hands its reports back to the user-interface
 * thread. From the click until the last report busy_ holds the other actions off. The table is
 * rebuilt from disk after each change, and the label under it carries both standing hints and the
 * outcome of the last action, so outcomes are written after the buttons are updated.
 */
#include "app/voices_window.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/desktop_look.h"
#include "app/ui_thread.h"
#include "platform/http/curl_http_service.h"
#include "platform/log/log.h"
#include "platform/sapi/neural_model.h"
#include "platform/sapi/piper_voice.h"
#include "platform/voice_store/voice_install.h"

namespace sorvane {

namespace fs = std::filesystem;
namespace vs = platform::voice_store;

namespace {

QString utf8(const std::string& s) {
    return QString::fromStdString(s);
}

// Adds up the regular files directly in the folder, without going into subfolders. A folder that
// cannot be opened gives an empty iteration and so 0.
std::uint64_t folder_bytes(const fs::path& folder) {
    std::uint64_t sum = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file(ec)) sum += e.file_size(ec);
    return sum;
}

// The model card, read before the download goes on.
bool read_card(QWidget* over, const QString& voice, const QString& card) {
    // exec runs an event loop of its own until the user answers. Closing the dialog or pressing
    // Escape rejects it, so anything but 继续下载 returns false and stops the download.
    QDialog dialog(over);
    dialog.setObjectName(QStringLiteral("模型卡"));
    dialog.setWindowTitle(QStringLiteral("模型卡 - %1").arg(voice));
    auto* layout = new QVBoxLayout(&dialog);
    auto* intro = new QLabel(QStringLiteral("下载前请阅读这个声音的模型卡（来源与许可）："));
    intro->setTextFormat(Qt::PlainText);
    layout->addWidget(intro);
    // The card is text fetched from the hub; a plain text edit shows markup in it as written
    // instead of rendering it.
    auto* text = new QPlainTextEdit(card);
    text->setReadOnly(true);
    text->setMinimumSize(420, 240);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("继续下载"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted;
}

// Downloads on a thread of their own; what they report is handed to the user-interface
// thread, and dropped once the fetcher is gone.
class HubVoiceFetcher final : public VoiceFetcher {
public:
    explicit HubVoiceFetcher(fs::path root) : root_(std::move(root)) {}
    ~HubVoiceFetcher() override { end_current(); }

    void fetch_card(const vs::KnownVoice& voice, Events events) override {
        start(voice, true, std::move(events));
    }
    void fetch_voice(const vs::KnownVoice& voice, Events events) override {
        start(voice, false, std::move(events));
    }
    // Only raises the flag. The worker sees it through its hook, and as wanted stays true the
    // finished event still arrives, which is what takes the window out of its busy state.
    void cancel() override {
        if (state_) state_->cancelled = true;
    }

private:
    // Shared by the fetcher and one worker, each holding a shared_ptr, so it lasts until both have
    // let go. Each download gets a fresh State, so ending an old one cannot stop its successor.
    // cancelled is atomic because the worker reads it while the user-interface thread writes it.
    struct State {
        std::atomic<bool> cancelled{false};
        bool wanted = true;  // read and written on the user-interface thread only
    };

    // Unlike cancel, this also silences the download: with wanted false neither progress nor
    // finished is delivered. The events hold a pointer to the window, so nothing may be called
    // after the fetcher is destroyed.
    void end_current() {
        if (!state_) return;
        state_->cancelled = true;
        state_->wanted = false;
        state_.reset();
    }

    void start(const vs::KnownVoice& voice, bool card_only, Events events) {
        // One download at a time: an earlier one still running is told to stop and its events are
        // dropped, without a finished report.
        end_current();
        auto state = std::make_shared<State>();
        state_ = state;
        // Everything is captured by copy, root_ included, because the detached thread can outlive
        // the fetcher and the caller's arguments.
        const auto work = [state, voice, card_only, events, root = root_] {
            using Clock = std::chrono::steady_clock;
            Clock::time_point last{};
            vs::DownloadHooks hooks;
            hooks.cancelled = [state] { return state->cancelled.load(); };
            hooks.progress = [&](const vs::DownloadProgress& p) {
                // A few reports a second are enough for the bar.
                const Clock::time_point now = Clock::now();
                // With reports at 0, 60 and 120 ms after one that was shown at 0, the one at 60 is
                // dropped and the one at 120 passes. The report with done equal to total passes
                // whatever the time, so the bar reaches its end.
                if (p.done != p.total && now - last < std::chrono::milliseconds(100)) return;
                last = now;
                // Capturing by reference works because run_on_ui_thread waits until the call has
                // run. wanted is tested inside the call, on the thread that writes it, so it
                // cannot change between the test and the event.
                run_on_ui_thread([&] {
                    if (state->wanted && events.progress) events.progress(p);
                });
            };
            vs::VoiceDownload download(platform::http::default_http_service(),
                                       std::string(vs::kModelHubOrigin));
            std::string card;
            const vs::DownloadResult r = card_only
                                             ? download.fetch_model_card(voice, root, card, hooks)
                                             : download.download(voice, root, hooks);
            // Sent for every outcome, cancelled included. For a voice download card was never
            // filled, so the text passed is empty.
            run_on_ui_thread([&] {
                if (state->wanted && events.finished) events.finished(r, QString::fromUtf8(card));
            });
        };
        try {
            // std::thread throws when the system cannot give a thread. work holds its own copy of
            // events, so the original can still be used in the handler below.
            std::thread(work).detach();
        } catch (const std::exception& e) {
            platform::log::warning_joined(platform::log::kApp,
                                          {"a voice download could not start: ", e.what()});
            // Here finished runs before start returns, directly on the calling thread. Callers
            // therefore have to set up their display before they ask for a fetch, or they would
            // overwrite the outcome.
            if (events.finished) events.finished({vs::DownloadOutcome::write_failed, "", 0}, {});
        }
    }

    fs::path root_;
    std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<VoiceFetcher> hub_voice_fetcher(fs::path voices_root) {
    return std::make_unique<HubVoiceFetcher>(std::move(voices_root));
}

QString download_message(const vs::DownloadResult& r) {
    const QString file = utf8(r.file);
    switch (r.outcome) {
        case vs::DownloadOutcome::done:
            return QStringLiteral("下载完成。");
        case vs::DownloadOutcome::cancelled:
            return QStringLiteral("已取消。再次点击“下载”会从中断处继续。");
        case vs::DownloadOutcome::not_pinned:
            return QString::fromUtf8(kNotPinnedText);
        case vs::DownloadOutcome::not_secure:
            return QStringLiteral("模型库的地址不是 https，未下载。");
        case vs::DownloadOutcome::no_network:
            return QStringLiteral("无法连接模型库，请检查网络后再点击“下载”。");
        case vs::DownloadOutcome::not_found:
            return QStringLiteral("模型库上找不到文件 %1（404），未下载。").arg(file);
        case vs::DownloadOutcome::refused:
            return QStringLiteral("模型库拒绝了文件 %1 的请求（状态 %2），未下载。")
                .arg(file)
                .arg(r.status);
        case vs::DownloadOutcome::mismatch:
            return QStringLiteral("文件 %1 的校验值与登记的不符，已丢弃，未安装。").arg(file);
        case vs::DownloadOutcome::truncated:
            return QStringLiteral(
                       "文件 %1 没有下载完整（连接中断）。再次点击“下载”会从中断处继续。")
                .arg(file);
        case vs::DownloadOutcome::disk_full:
            return QStringLiteral(
                       "磁盘空间不足，文件 %1 未能保存。腾出空间后再次点击“下载”会从中断处继续。")
                .arg(file);
        case vs::DownloadOutcome::write_failed:
            return QStringLiteral("无法写入语音文件夹，未安装。");
    }
    // Each outcome listed returns above; this covers a value outside them with an empty text.
    return {};
}

VoicesWindow::VoicesWindow(std::unique_ptr<VoiceFetcher> fetcher,
                           std::vector<vs::KnownVoice> voices, fs::path voices_root,
                           QWidget* parent)
    : QWidget(parent),
      fetcher_(std::move(fetcher)),
      known_(std::move(voices)),
      root_(std::move(voices_root)) {
    setObjectName(QStringLiteral("VoicesWindow"));
    // close() leads to the window's deletion, so it has to be made with new and callers must not
    // keep a plain pointer to it past closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("语音"));
    setWindowFlags(secondary_window_flags());

    // The three steps that ask the user get their real dialogs here; being public members, they
    // can be replaced after construction.
    choose_folder = [this] {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("选择存有语音文件的文件夹"));
    };
    confirm_card = [this](const QString& voice, const QString& card) {
        return read_card(this, voice, card);
    };
    confirm = [this](const QString& question) {
        return QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
    };

    auto* layout = new QVBoxLayout(this);
    列表框_语音 = new QTreeWidget(this);
    列表框_语音->setObjectName(QStringLiteral("列表框_语音"));
    列表框_语音->setRootIsDecorated(false);
    列表框_语音->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("大小"),
                                  QStringLiteral("许可"), QStringLiteral("状态")});
    列表框_语音->setMinimumSize(560, 140);
    列表框_语音->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(列表框_语音);

    标签_说明 = new QLabel(this);
    标签_说明->setObjectName(QStringLiteral("标签_说明"));
    标签_说明->setTextFormat(Qt::PlainText);
    标签_说明->setWordWrap(true);
    layout->addWidget(标签_说明);

    进度条_下载 = new QProgressBar(this);
    进度条_下载->setObjectName(QStringLiteral("进度条_下载"));
    进度条_下载->setRange(0, 100);
    进度条_下载->setVisible(false);
    layout->addWidget(进度条_下载);

    auto* buttons = new QHBoxLayout;
    // Takes the member pointer by reference and fills it in. Buttons appear from left to right in
    // the order of these calls, with the stretch pushing the last two to the right.
    const auto button = [&](QPushButton*& b, const char* name, const char* text) {
        b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromUtf8(name));
        buttons->addWidget(b);
    };
    button(按钮_下载, "按钮_下载", "下载");
    button(按钮_删除, "按钮_删除", "删除");
    button(按钮_从文件夹添加, "按钮_从文件夹添加", "从文件夹添加…");
    buttons->addStretch();
    button(按钮_重新启动, "按钮_重新启动", "立即重新启动");
    按钮_重新启动->setVisible(false);
    button(按钮_取消, "按钮_取消", "取消");
    layout->addLayout(buttons);

    connect(列表框_语音, &QTreeWidget::currentItemChanged, this, [this] { update_buttons(); });
    connect(按钮_下载, &QPushButton::clicked, this, &VoicesWindow::download);
    connect(按钮_删除, &QPushButton::clicked, this, &VoicesWindow::remove);
    connect(按钮_从文件夹添加, &QPushButton::clicked, this, &VoicesWindow::add_from_folder);
    connect(按钮_重新启动, &QPushButton::clicked, this, [this] {
        if (restart && !restart())
            标签_说明->setText(QStringLiteral("未能重新启动，请关闭本程序后再打开。"));
    });
    // Leaves busy_ set: the download is over only when its finished event comes, and until then no
    // other action may start.
    connect(按钮_取消, &QPushButton::clicked, this, [this] {
        if (!busy_) return;
        标签_说明->setText(QStringLiteral("正在取消…"));
        fetcher_->cancel();
    });
    // Comes last because it fills the table and updates the buttons and label, which must all
    // exist by now.
    refresh();
}

// fetcher_ is destroyed after this body, and the hub fetcher's destructor then drops the events,
// so none of them reaches a window that is gone.
VoicesWindow::~VoicesWindow() {
    if (busy_) fetcher_->cancel();
}

void VoicesWindow::refresh() {
    // before points into rows_, which is cleared just below, so the name is copied out first and
    // used to find the same voice again.
    const Row* before = selected();
    const std::string chosen = before ? before->voice.name : std::string();
    rows_.clear();
    for (const vs::KnownVoice& v : known_) rows_.push_back({v, true, vs::is_installed(v, root_)});
    // Voices installed by hand that the table does not know, so that they can be removed.
    for (const fs::path& place : platform::sapi::voice_places(root_)) {
        const std::string name = place.filename().string();
        // A known voice already has its row from the loop above; without this test it would be
        // listed twice once installed.
        if (std::any_of(known_.begin(), known_.end(),
                        [&](const vs::KnownVoice& v) { return v.name == name; }))
            continue;
        vs::KnownVoice v;
        v.name = name;
        v.chinese_name = name;
        v.licence = "（自行添加，见其模型卡）";
        // Measured on disk, as the table has no entry for this voice. Though the field is called
        // approximate, the row is not known, so the size is shown without 约.
        v.approximate_bytes = folder_bytes(place);
        rows_.push_back({std::move(v), false, true});
    }
    列表框_语音->clear();
    // Stays at the first row when nothing was selected or the chosen voice is no longer listed, as
    // after removing one that was installed by hand.
    int current = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        const std::uint64_t bytes = vs::voice_bytes(r.voice);
        const bool approximate = r.known && !vs::is_pinned(r.voice);
        auto* item = new QTreeWidgetItem(
            列表框_语音,
            {utf8(r.voice.chinese_name),
             (approximate ? QStringLiteral("约 ") : QString()) + utf8(vs::size_text(bytes)),
             utf8(r.voice.licence),
             r.installed ? QStringLiteral("已安装") : QStringLiteral("未安装")});
        // The item carries its index in rows_, which is how selected() gets back from the table to
        // the row.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        item->setToolTip(0, utf8(r.voice.name));
        if (r.voice.name == chosen) current = static_cast<int>(i);
    }
    if (!rows_.empty()) 列表框_语音->setCurrentItem(列表框_语音->topLevelItem(current));
    // Called directly as well, since an empty table selects nothing and the selection signal
    // cannot be relied on to do it.
    update_buttons();
}

// Null when nothing is selected or the stored index lies outside rows_. The pointer is good only
// until the next refresh, which rebuilds rows_, so callers copy what they need for longer.
const VoicesWindow::Row* VoicesWindow::selected() const {
    const QTreeWidgetItem* item = 列表框_语音 ? 列表框_语音->currentItem() : nullptr;
    if (!item) return nullptr;
    const int i = item->data(0, Qt::UserRole).toInt();
    return i >= 0 && static_cast<std::size_t>(i) < rows_.size()
               ? &rows_[static_cast<std::size_t>(i)]
               : nullptr;
}

// Sets the buttons and, when idle, the label as well. Code that has a message of its own must
// write it after calling set_busy(false) or refresh, or the hint chosen here replaces it.
void VoicesWindow::update_buttons() {
    const Row* r = selected();
    const bool runtime = platform::sapi::neural_runtime_built_in();
    const bool pinned = r && r->known && vs::is_pinned(r->voice);
    按钮_下载->setEnabled(!busy_ && runtime && r && r->known && !r->installed && pinned);
    按钮_删除->setEnabled(!busy_ && r && r->installed);
    按钮_从文件夹添加->setEnabled(!busy_ && runtime);
    按钮_取消->setEnabled(busy_);
    // While busy the label shows the state of the download, and selecting another row must not
    // overwrite it.
    if (busy_) return;
    if (!runtime)
        标签_说明->setText(QString::fromUtf8(kNoRuntimeText));
    else if (r && r->known && !r->installed && !pinned)
        标签_说明->setText(QString::fromUtf8(kNotPinnedText));
    else if (r && !r->installed)
        标签_说明->setText(
            QStringLiteral("点击“下载”从模型库下载（%1）；下载前会先显示它的模型卡。")
                .arg(utf8(vs::size_text(vs::voice_bytes(r->voice)))));
    else
        标签_说明->clear();
}

// Without a restart handler the button stays hidden, since a click on it would do nothing.
void VoicesWindow::offer_restart() {
    按钮_重新启动->setVisible(static_cast<bool>(restart));
}

void VoicesWindow::set_busy(bool busy) {
    busy_ = busy;
    update_buttons();
}

void VoicesWindow::download() {
    const Row* r = selected();
    // Checked again here, so that the conditions hold however this is reached and not just through
    // the enabled button.
    if (busy_ || !r || !r->known || r->installed || !vs::is_pinned(r->voice)) return;
    // A copy, because the user can select another row while the download runs and refresh replaces
    // the rows. The later steps use downloading_, not the selection.
    downloading_ = r->voice;
    set_busy(true);
    // A card accepted earlier in this window is not fetched again, so a retry after a cancel or a
    // broken connection goes straight to the files.
    if (cards_read_.count(downloading_.name)) {
        fetch_voice();
        return;
    }
    标签_说明->setText(QStringLiteral("正在获取模型卡…"));
    fetcher_->fetch_card(
        downloading_,
        {.progress = {}, .finished = [this](const vs::DownloadResult& result, const QString& card) {
             card_fetched(result, card);
         }});
}

void VoicesWindow::card_fetched(const vs::DownloadResult& result, const QString& card) {
    if (result.outcome != vs::DownloadOutcome::done) {
        set_busy(false);
        标签_说明->setText(download_message(result));
        return;
    }
    // busy_ is still true while the dialog is open, so events handled during it cannot start a
    // second download.
    if (!confirm_card(utf8(downloading_.chinese_name), card)) {
        set_busy(false);
        标签_说明->setText(QStringLiteral("未下载。"));
        return;
    }
    // Recorded only on acceptance: a card the user turned down is shown again at the next click.
    cards_read_.insert(downloading_.name);
    fetch_voice();
}

// The label and bar are set before the fetcher is called, because it may report a failure at once
// and voice_fetched then hides the bar and writes the reason.
void VoicesWindow::fetch_voice() {
    标签_说明->setText(QStringLiteral("正在下载“%1”…").arg(utf8(downloading_.chinese_name)));
    show_progress({0, vs::voice_bytes(downloading_)});
    进度条_下载->setVisible(true);
    fetcher_->fetch_voice(downloading_,
                          {.progress = [this](const vs::DownloadProgress& p) { show_progress(p); },
                           .finished = [this](const vs::DownloadResult& result,
                                              const QString&) { voice_fetched(result); }});
}

void VoicesWindow::show_progress(const vs::DownloadProgress& p) {
    // Whole percent, rounded down: 15 of 60 million bytes gives 25, and 1999 of 2000 gives 99, so
    // 100 appears only when everything has arrived. A total of 0 gives 0 instead of a division by
    // zero.
    const int percent = p.total == 0 ? 0 : static_cast<int>(p.done * 100 / p.total);
    进度条_下载->setValue(percent);
    进度条_下载->setFormat(QStringLiteral("%1 / %2（%3%）")
                               .arg(utf8(vs::size_text(p.done)), utf8(vs::size_text(p.total)))
                               .arg(percent));
}

// Leaves the busy state and reads the disk again before writing the message, as both steps reset
// the label. The refresh runs for failures too, so the table shows what is really installed.
void VoicesWindow::voice_fetched(const vs::DownloadResult& result) {
    进度条_下载->setVisible(false);
    set_busy(false);
    refresh();
    if (result.outcome != vs::DownloadOutcome::done) {
        标签_说明->setText(download_message(result));
        return;
    }
    标签_说明->setText(
        QStringLiteral("已安装“%1”。重新启动本程序后，语音包库中会首先列出并选用它。")
            .arg(utf8(downloading_.chinese_name)));
    if (installed) installed(utf8(downloading_.name));
    offer_restart();
}

void VoicesWindow::remove() {
    const Row* r = selected();
    if (busy_ || !r || !r->installed) return;
    // A copy, since the question below runs an event loop in which a refresh could replace the
    // rows r points into.
    const Row row = *r;
    if (!confirm(QStringLiteral("删除“%1”的文件？删除后要再次下载或添加才能使用。")
                     .arg(utf8(row.voice.chinese_name))))
        return;
    std::string failure;
    const bool removed = vs::remove_voice(row.voice.name, root_, failure);
    if (!removed)
        platform::log::warning_joined(
            platform::log::kApp, {"the voice ", row.voice.name, " was not removed: ", failure});
    // Done whether or not the removal succeeded, so the state column follows the disk and not the
    // result.
    refresh();
    标签_说明->setText(
        removed ? QStringLiteral("已删除“%1”。").arg(utf8(row.voice.chinese_name))
                : QStringLiteral("“%1”未能全部删除。").arg(utf8(row.voice.chinese_name)));
}

void VoicesWindow::add_from_folder() {
    if (busy_) return;
    const QString folder = choose_folder ? choose_folder() : QString();
    // An empty path means the user chose no folder, and the label keeps its text.
    if (folder.isEmpty()) return;
    const vs::AddResult r = vs::add_voice_from_folder(fs::path(folder.toStdString()), root_);
    // Before the switch, because it resets the label that every case then writes. Only the added
    // case goes on to report the voice and offer a restart.
    refresh();
    switch (r.outcome) {
        case vs::AddOutcome::added:
            标签_说明->setText(
                QStringLiteral("已添加 %1。重新启动本程序后，语音包库中会首先列出并选用它。")
                    .arg(utf8(r.name)));
            // Only a Chinese voice can read the broadcast: another one is listed, not chosen.
            if (installed && r.chinese) installed(utf8(r.name));
            offer_restart();
            return;
        case vs::AddOutcome::not_a_voice:
            platform::log::warning_joined(
                platform::log::kApp, {"no voice was added from the folder chosen: ", r.failure});
            标签_说明->setText(
                QStringLiteral("所选文件夹中没有可以载入的语音（一个 .onnx 模型和同名的 "
                               ".onnx.json 说明），未添加。"));
            return;
        case vs::AddOutcome::already_installed:
            标签_说明->setText(
                QStringLiteral("已经安装了同名的语音 %1，未添加。").arg(utf8(r.name)));
            return;
        case vs::AddOutcome::disk_full:
            标签_说明->setText(QStringLiteral("磁盘空间不足，语音未添加。"));
            return;
        case vs::AddOutcome::write_failed:
            标签_说明->setText(QStringLiteral("无法写入语音文件夹，语音未添加。"));
            return;
    }
}

void VoicesWindow::keyPressEvent(QKeyEvent* event) {
    // Escape with a modifier, such as Shift, goes to the base class. Closing during a download
    // also cancels it, through the destructor.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace sorvane
