#include "app/scheduled_broadcast.h"

#include <QActionGroup>
#include <QDateTime>
#include <QDirIterator>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <chrono>

#include "app/main_window.h"
#include "app/window_controls.h"

// Q_INIT_RESOURCE has to be used outside any namespace. Calling it also keeps the icon's
// resource in a program linked from the static library.
static void init_icon_resource() {
    Q_INIT_RESOURCE(sorvane_icon);
}

namespace sorvane {
namespace {

class SystemTrayIcon final : public TrayIcon {
public:
    SystemTrayIcon() : icon_(program_icon()) {
        QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger && activated_) activated_();
                         });
    }

    void set_menu(QMenu* menu) override { icon_.setContextMenu(menu); }
    void set_tool_tip(const QString& text) override { icon_.setToolTip(text); }
    void show_warning(const QString& title, const QString& text) override {
        icon_.showMessage(title, text, QSystemTrayIcon::Warning);
    }
    void set_activated_handler(std::function<void()> handler) override {
        activated_ = std::move(handler);
    }
    void show() override { icon_.show(); }

private:
    QSystemTrayIcon icon_;
    std::function<void()> activated_;
};

// Calls `before` ahead of each tooltip of the object it watches.
class ToolTipRefresh final : public QObject {
public:
    explicit ToolTipRefresh(std::function<void()> before) : before_(std::move(before)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip) before_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> before_;
};

// Restored when minimised, then brought forward. The window is never hidden: closing it
// ends the program.
void show_main_window(QWidget& window) {
    if (window.isMinimized()) {
        window.showNormal();
    } else {
        window.show();
    }
    window.raise();
    window.activateWindow();
}

}  // namespace

QIcon program_icon() {
    init_icon_resource();
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/sorvane/icons"), {QStringLiteral("*.png")}, QDir::Files);
    while (sizes.hasNext()) icon.addFile(sizes.next());
    return icon;
}

std::unique_ptr<TrayIcon> make_system_tray_icon() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    return std::make_unique<SystemTrayIcon>();
}

QString schedule_choice_text(int minutes) {
    return minutes == 0 ? QStringLiteral("关闭") : QStringLiteral("每%1分钟").arg(minutes);
}

ScheduledBroadcast::ScheduledBroadcast(MainWindow& window, std::unique_ptr<TrayIcon> tray,
                                       QString settings_path, ScheduleTiming timing)
    : window_(window),
      settings_path_(std::move(settings_path)),
      schedule_(
          [this] {
              venue_.timed_press(
                  [this](const BroadcastRules& rules) { return window_.press(rules); });
              show_state();
          },
          broadcast_in_progress, timing),
      tray_(std::move(tray)) {
    // A menu is a window of its own and takes no font from the main window unless told.
    menu_.setFont(window.font());
    QObject::connect(menu_.addAction(QString::fromUtf8(kFetchNowText)), &QAction::triggered,
                     &window, &MainWindow::fetch_hot_search_list);
    QMenu* intervals = menu_.addMenu(QString::fromUtf8(kScheduleMenuText));
    intervals->setFont(window.font());
    choices_ = new QActionGroup(&menu_);
    choices_->setExclusive(true);
    for (const int minutes : kScheduleChoices) {
        QAction* choice = intervals->addAction(schedule_choice_text(minutes));
        choice->setCheckable(true);
        choice->setData(minutes);
        choices_->addAction(choice);
        QObject::connect(choice, &QAction::triggered, &menu_, [this, minutes] { choose(minutes); });
    }
    QObject::connect(menu_.addAction(QString::fromUtf8(kBroadcastSettingsText)),
                     &QAction::triggered, &menu_, [this] { venue_.open_window(); });
    QObject::connect(menu_.addAction(QString::fromUtf8(kStopText)), &QAction::triggered, &window,
                     &MainWindow::on_stop_button_clicked);
    menu_.addSeparator();
    QObject::connect(menu_.addAction(QString::fromUtf8(kShowWindowText)), &QAction::triggered,
                     &window, [&window] { show_main_window(window); });

    QObject::connect(&schedule_, &Schedule::changed, &menu_, [this] { show_state(); });
    QObject::connect(&schedule_, &Schedule::clock_read, &menu_, [this] { show_state(); });
    venue_.set_accepted_handler([this] { show_state(); });
    // A press by hand reads by the venue's settings in force when it is made.
    window.set_hand_rules([this] { return venue_.rules(); });
    // The interval the user chose last, counted from now; never written back here.
    schedule_.set_interval_minutes(read_schedule_setting(settings_path_));
    show_state();

    if (tray_) {
        tray_->set_menu(&menu_);
        tray_->set_activated_handler([&window] { show_main_window(window); });
        tray_->show();
    } else {
        menu_button_ = window.按钮_手动获取;
        button_tool_tip_before_ = menu_button_->toolTip();
        menu_button_->setContextMenuPolicy(Qt::CustomContextMenu);
        tool_tip_filter_ = std::make_unique<ToolTipRefresh>([this] {
            if (menu_button_) menu_button_->setToolTip(button_tool_tip());
        });
        menu_button_->installEventFilter(tool_tip_filter_.get());
        show_state();
        QObject::connect(menu_button_, &QWidget::customContextMenuRequested, &menu_,
                         [this](const QPoint& at) {
                             if (menu_button_) menu_.popup(menu_button_->mapToGlobal(at));
                         });
    }
}

ScheduledBroadcast::~ScheduledBroadcast() {
    window_.set_hand_rules({});
    if (menu_button_) {
        menu_button_->removeEventFilter(tool_tip_filter_.get());
        menu_button_->setContextMenuPolicy(Qt::DefaultContextMenu);
        menu_button_->setToolTip(button_tool_tip_before_);
    }
}

void ScheduledBroadcast::choose(int minutes) {
    // Choosing the entry already checked neither restarts the count nor writes anything.
    if (minutes == schedule_.interval_minutes()) return;
    // The user's choice holds for this run whether or not it can be kept: a 关闭 that
    // could not be saved must still stop the timed broadcasts.
    schedule_.set_interval_minutes(minutes);
    if (!write_schedule_setting(settings_path_, minutes)) tell_not_saved(minutes);
    show_state();
}

void ScheduledBroadcast::tell_not_saved(int minutes) {
    const QString title = QString::fromUtf8(kScheduleMenuText);
    const QString text = QStringLiteral(
                             "定时播报的设置未能保存：“%1”只在本次运行中有效，"
                             "下次启动时不会保留。")
                             .arg(schedule_choice_text(minutes));
    if (tray_) {
        tray_->show_warning(title, text);
        return;
    }
    // Not modal and not waited for: the schedule and a broadcast go on behind it.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, &window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setFont(window_.font());
    box->open();
}

// From the wall clock as it reads now, so that a clock step, a new time zone or a wake-up
// from sleep is shown right.
QString ScheduledBroadcast::next_broadcast() const {
    const int minutes = schedule_.interval_minutes();
    if (minutes == 0) return QStringLiteral("定时播报：关闭");
    const QString every = QStringLiteral("（%1）").arg(schedule_choice_text(minutes));
    if (schedule_.tick_waiting())
        return QStringLiteral("下次播报：本次播报结束后") + every + venue_.tool_tip_notice();
    const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(
        schedule_.next_tick_as_of_now().time_since_epoch());
    // The period of the day the venue allows moves the tick shown to the first one inside it.
    const QDateTime inside =
        venue_.next_tick_inside(QDateTime::fromMSecsSinceEpoch(due.count()), minutes);
    return QStringLiteral("下次播报：") + inside.toString(QStringLiteral("HH:mm")) + every +
           venue_.tool_tip_notice();
}

QString ScheduledBroadcast::tool_tip() const {
    return QStringLiteral("Sorvane - ") + next_broadcast();
}

QString ScheduledBroadcast::button_tool_tip() const {
    const QString hint = QString::fromUtf8(kMenuButtonHint);
    if (schedule_.interval_minutes() == 0) return hint;
    return hint + QStringLiteral("\n") + next_broadcast();
}

void ScheduledBroadcast::show_state() {
    for (QAction* choice : choices_->actions())
        choice->setChecked(choice->data().toInt() == schedule_.interval_minutes());
    if (tray_) tray_->set_tool_tip(tool_tip());
    if (menu_button_) menu_button_->setToolTip(button_tool_tip());
}

}  // namespace sorvane
