/*
 * Puts one command menu behind either of two entries: a system tray icon, or a right-click on a
 * main window button when the desktop has no tray. Whether a tray icon was passed in decides where
 * the menu opens, which tooltip is updated and how a warning appears. Fetch, stop and show-window
 * act on the window directly; the other entries call handlers given at construction, which also
 * supply the tooltip texts. The interval is not stored here: it is passed in through show_state,
 * which moves the check mark to match.
 */
#include "app/tray.h"

#include <QActionGroup>
#include <QDirIterator>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

#include "app/main_window.h"
#include "app/schedule.h"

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
                             // Trigger is the plain click. Other reasons, such as the context-menu
                             // request, are ignored here, so opening the menu does not also bring
                             // the window forward.
                             if (reason == QSystemTrayIcon::Trigger && activated_) activated_();
                         });
    }

    void set_menu(QMenu* menu) override { icon_.setContextMenu(menu); }
    // The program's own texts alone (times, intervals, a notice of its own), as they are:
    // a tray host that shows markup gets none from outside.
    void set_tool_tip(const QString& text) override { icon_.setToolTip(text); }
    void show_warning(const QString& title, const QString& text) override {
        icon_.showMessage(title, text, QSystemTrayIcon::Warning);
    }
    void show_information(const QString& title, const QString& text) override {
        icon_.showMessage(title, text, QSystemTrayIcon::Information);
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
        // The callback runs before the event reaches the widget, so the widget shows the text just
        // set. The base class returns false, which lets the event go on to it.
        if (event->type() == QEvent::ToolTip) before_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> before_;
};

// Shown again when hidden to the tray, restored when minimised, then brought forward.
void show_main_window(QWidget& window) {
    // show() alone would leave a minimised window minimised, so that case needs showNormal().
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
    // The resource must be registered before this listing. If no file matches, the result is a
    // null icon.
    QDirIterator sizes(QStringLiteral(":/sorvane/icons"), {QStringLiteral("*.png")}, QDir::Files);
    while (sizes.hasNext()) icon.addFile(sizes.next());
    return icon;
}

std::unique_ptr<TrayIcon> make_system_tray_icon() {
    // The nullptr is what makes TrayMenu fall back to the button.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    return std::make_unique<SystemTrayIcon>();
}

QString schedule_choice_text(int minutes) {
    return minutes == 0 ? QStringLiteral("关闭") : QStringLiteral("每%1分钟").arg(minutes);
}

TrayMenu::TrayMenu(MainWindow& window, std::unique_ptr<TrayIcon> tray, Commands commands)
    : window_(window), commands_(std::move(commands)), tray_(std::move(tray)) {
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
        // Connected to triggered, not toggled: setChecked in show_state emits only toggled, so
        // showing an interval never chooses it again.
        QObject::connect(choice, &QAction::triggered, &menu_, [this, minutes] {
            if (commands_.choose) commands_.choose(minutes);
        });
    }
    QObject::connect(menu_.addAction(QString::fromUtf8(kBroadcastSettingsText)),
                     &QAction::triggered, &menu_, [this] {
                         if (commands_.open_settings) commands_.open_settings();
                     });
    QObject::connect(menu_.addAction(QString::fromUtf8(kVoicesText)), &QAction::triggered, &menu_,
                     [this] {
                         if (commands_.open_voices) commands_.open_voices();
                     });
    QObject::connect(menu_.addAction(QString::fromUtf8(kStopText)), &QAction::triggered, &window,
                     &MainWindow::on_stop_button_clicked);
    menu_.addSeparator();
    QObject::connect(menu_.addAction(QString::fromUtf8(kShowWindowText)), &QAction::triggered,
                     &window, [&window] { show_main_window(window); });

    // Tests the member, because the parameter was moved from in the initialiser list.
    if (tray_) {
        tray_->set_menu(&menu_);
        tray_->set_activated_handler([&window] { show_main_window(window); });
    } else {
        // Set only on this path, so a non-null menu_button_ also means that there is no tray
        // entry. As a QPointer it turns null if the button is destroyed first.
        menu_button_ = window.按钮_手动获取;
        button_tool_tip_before_ = menu_button_->toolTip();
        menu_button_->setContextMenuPolicy(Qt::CustomContextMenu);
        tool_tip_filter_ = std::make_unique<ToolTipRefresh>([this] {
            if (menu_button_ && commands_.button_tool_tip)
                menu_button_->setToolTip(commands_.button_tool_tip());
        });
        menu_button_->installEventFilter(tool_tip_filter_.get());
        QObject::connect(menu_button_, &QWidget::customContextMenuRequested, &menu_,
                         [this](const QPoint& at) {
                             // The request carries a position relative to the button, while popup
                             // needs screen coordinates.
                             if (menu_button_) menu_.popup(menu_button_->mapToGlobal(at));
                         });
    }
}

// Gives the button back as it was found, with the filter removed while it still exists. Members
// then go in reverse order of declaration, so the tray icon is destroyed before the menu it points
// to.
TrayMenu::~TrayMenu() {
    if (menu_button_) {
        menu_button_->removeEventFilter(tool_tip_filter_.get());
        menu_button_->setContextMenuPolicy(Qt::DefaultContextMenu);
        menu_button_->setToolTip(button_tool_tip_before_);
    }
}

void TrayMenu::show_entry() {
    if (tray_) tray_->show();
}

void TrayMenu::show_state(int interval_minutes) {
    // Every entry is set, not just the match: for 0 the "关闭" entry is checked and the others
    // cleared. An interval that no entry carries leaves all of them unchecked.
    for (QAction* choice : choices_->actions())
        choice->setChecked(choice->data().toInt() == interval_minutes);
    if (tray_ && commands_.tray_tool_tip) tray_->set_tool_tip(commands_.tray_tool_tip());
    if (menu_button_ && commands_.button_tool_tip)
        menu_button_->setToolTip(commands_.button_tool_tip());
}

void TrayMenu::show_warning(const QString& title, const QString& text) {
    if (tray_) {
        tray_->show_warning(title, text);
        return;
    }
    // Not modal and not waited for: the schedule and a broadcast go on behind it.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, &window_);
    // open() returns at once, so the box must outlive this call; it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Without this, text that looks like markup would be rendered as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setFont(window_.font());
    box->open();
}

}  // namespace sorvane
