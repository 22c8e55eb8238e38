// A tray entry for the tests: it records what the program asks of it, in a state that outlives
// the entry, since the program owns the entry.
#pragma once

#include <QMenu>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

#include "app/tray.h"

namespace sorvane::testing {

struct FakeTrayState {
    QMenu* menu = nullptr;
    QString tool_tip;
    std::function<void()> activated;
    bool shown = false;
    QStringList warnings;     // "title: text"
    QStringList information;  // "title: text"
};

class FakeTray : public TrayIcon {
public:
    explicit FakeTray(std::shared_ptr<FakeTrayState> state) : state_(std::move(state)) {}
    void set_menu(QMenu* menu) override { state_->menu = menu; }
    void set_tool_tip(const QString& text) override { state_->tool_tip = text; }
    void show_warning(const QString& title, const QString& text) override {
        state_->warnings << title + QStringLiteral(": ") + text;
    }
    void show_information(const QString& title, const QString& text) override {
        state_->information << title + QStringLiteral(": ") + text;
    }
    void set_activated_handler(std::function<void()> handler) override {
        state_->activated = std::move(handler);
    }
    void show() override { state_->shown = true; }

private:
    std::shared_ptr<FakeTrayState> state_;
};

}  // namespace sorvane::testing
