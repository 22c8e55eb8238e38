#include "app/tray.h"

#include <QActionGroup>
#include <QDateTime>
#include <QDirIterator>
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
    void set_activated_handler(std::function<void()> handler) override {
        activated_ = std::move(handler);
    }
    void show() override { icon_.show(); }

private:
    QSystemTrayIcon icon_;
    std::function<void()> activated_;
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
              venue_.timed_press([this] { window_.fetch_hot_search_list(); }, window_.controls());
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
    venue_.set_accepted_handler([this] { show_state(); });
    // The interval the user chose last, counted from now; never written back here.
    schedule_.set_interval_minutes(read_schedule_setting(settings_path_));
    show_state();

    if (tray_) {
        tray_->set_menu(&menu_);
        tray_->set_activated_handler([&window] { show_main_window(window); });
        tray_->show();
    } else {
        menu_button_ = window.按钮_手动获取;
        menu_button_->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(menu_button_, &QWidget::customContextMenuRequested, &menu_,
                         [this](const QPoint& at) {
                             if (menu_button_) menu_.popup(menu_button_->mapToGlobal(at));
                         });
    }
}

ScheduledBroadcast::~ScheduledBroadcast() {
    if (menu_button_) menu_button_->setContextMenuPolicy(Qt::DefaultContextMenu);
}

void ScheduledBroadcast::choose(int minutes) {
    // Choosing the entry already checked neither restarts the count nor writes anything.
    if (minutes == schedule_.interval_minutes()) return;
    schedule_.set_interval_minutes(minutes);
    write_schedule_setting(settings_path_, minutes);
}

QString ScheduledBroadcast::tool_tip() const {
    const QString name = QStringLiteral("Sorvane");
    const int minutes = schedule_.interval_minutes();
    if (minutes == 0) return name + QStringLiteral(" - 定时播报：关闭");
    const QString every = QStringLiteral("（%1）").arg(schedule_choice_text(minutes));
    if (schedule_.tick_waiting())
        return name + QStringLiteral(" - 下次播报：本次播报结束后") + every +
               venue_.tool_tip_notice();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        schedule_.next_tick_due() - Schedule::Clock::now());
    const QDateTime due =
        venue_.next_tick_inside(QDateTime::currentDateTime().addMSecs(left.count()), minutes);
    return name + QStringLiteral(" - 下次播报：") + due.toString(QStringLiteral("HH:mm")) + every +
           venue_.tool_tip_notice();
}

void ScheduledBroadcast::show_state() {
    for (QAction* choice : choices_->actions())
        choice->setChecked(choice->data().toInt() == schedule_.interval_minutes());
    if (tray_) tray_->set_tool_tip(tool_tip());
}

}  // namespace sorvane
