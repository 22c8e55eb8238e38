/*
 * Holds back each close of the main window and decides what it leads to. eventFilter refuses the
 * event, may_end_program answers from the broadcast interval, the tray and the confirm callback,
 * and only a true answer calls quit_. The tray menu's action calls quit_ directly, without that
 * decision.
 */
#include "app/window_closing.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "app/main_window.h"
#include "app/scheduled_broadcast.h"
#include "app/tray.h"
#include "platform/log/log.h"

namespace sorvane {

namespace log = platform::log;

bool confirm_quit_while_scheduled(QWidget& window) {
    QMessageBox box(QMessageBox::Question, window.windowTitle(),
                    QString::fromUtf8(kQuitWhileScheduledQuestion), QMessageBox::NoButton, &window);
    box.setObjectName(QStringLiteral("消息框_确认退出"));
    box.setFont(window.font());
    QPushButton* quit = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    QPushButton* stay = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(stay);
    box.setEscapeButton(stay);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    // Closing the box by its title bar or Escape counts as a click on the escape button, so it
    // gives false as well.
    return box.clickedButton() == quit;
}

WindowClosing::WindowClosing(MainWindow& window, ScheduledBroadcast& scheduled, Quit quit,
                             Confirm confirm)
    : window_(window),
      scheduled_(scheduled),
      quit_(quit ? std::move(quit) : Quit([&window] { window.on_main_window_closing(); })),
      confirm_(std::move(confirm)) {
    window_.installEventFilter(this);
    // With a tray entry the window's close may only hide it; the menu then ends the program.
    if (scheduled_.tray() != nullptr) {
        quit_action_ = scheduled_.menu().addAction(QString::fromUtf8(kQuitText));
        // With this object as the connection's context, the lambda is disconnected when the object
        // goes.
        connect(quit_action_, &QAction::triggered, this, [this] { quit_(); });
    }
}

WindowClosing::~WindowClosing() {
    window_.removeEventFilter(this);
    // The menu owns the action, so deleting it here takes the entry out of a menu that lives on.
    // The pointer is null when there was no tray entry, and deleting null does nothing.
    delete quit_action_.data();
}

bool WindowClosing::may_end_program() {
    if (scheduled_.schedule().interval_minutes() == 0) return true;
    if (TrayIcon* tray = scheduled_.tray()) {
        window_.hide();
        log::info(log::kApp, "the window is hidden to the tray; the timed broadcast goes on");
        if (!told_hidden_) {
            told_hidden_ = true;
            tray->show_information(QString::fromUtf8(kScheduleMenuText),
                                   QString::fromUtf8(kHiddenToTrayText));
        }
        return false;
    }
    // An empty confirm_ counts as a refusal, so the window stays open.
    return confirm_ && confirm_(window_);
}

bool WindowClosing::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_ || event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    // The close never reaches the window itself: it ends the program here, or does not
    // happen.
    event->ignore();
    // The event is already ignored, so if quit_ returns, as a test's may, the window is still
    // open.
    if (may_end_program()) quit_();
    return true;
}

}  // namespace sorvane
