#include "app/ui_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/log/log.h"
#include "text/pending_messages.h"

namespace sorvane {
namespace {

std::atomic<std::thread::id> ui_thread_id{};
std::atomic<bool> shutdown_begun{false};

// Runs a call made on the user-interface thread. Whatever it throws must not unwind through
// the event dispatch or into the caller's thread: it is reported and dropped here.
void run_guarded(const std::function<void()>& function) {
    try {
        function();
    } catch (const std::exception& e) {
        platform::log::warning(
            platform::log::kApp,
            std::string("a call on the user-interface thread failed: ") + e.what());
    } catch (...) {
        platform::log::warning(platform::log::kApp, "a call on the user-interface thread failed");
    }
}

QEvent::Type call_event_type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// What a waiting worker and the queued call share. It outlives both sides, so neither
// depends on the other still being there.
struct CallState {
    std::mutex mutex;
    std::condition_variable finished_changed;
    bool finished = false;
    bool ran = false;
};

// One queued call. However the event ends (handled, or dropped with its receiver), its
// destructor releases the waiting worker and tells it whether the function ran.
class CallEvent : public QEvent {
public:
    CallEvent(const std::function<void()>& function, std::shared_ptr<CallState> state)
        : QEvent(call_event_type()), function_(function), state_(std::move(state)) {}
    CallEvent(const CallEvent&) = delete;
    CallEvent& operator=(const CallEvent&) = delete;

    ~CallEvent() override {
        {
            std::lock_guard lock(state_->mutex);
            state_->finished = true;
            state_->ran = ran_;
        }
        state_->finished_changed.notify_all();
    }

    void run() {
        run_guarded(function_);
        ran_ = true;
    }

private:
    // The caller waits until this event is gone, so the reference stays valid.
    const std::function<void()>& function_;
    std::shared_ptr<CallState> state_;
    bool ran_ = false;
};

class UiDispatcher;
// Guards `dispatcher`: a worker posts under it, and the dispatcher clears it under it when
// it is destroyed, so no call is ever posted to a dispatcher that is going away.
std::mutex dispatcher_mutex;
UiDispatcher* dispatcher = nullptr;

// Receives the queued calls on the user-interface thread. A child of the application
// object, so it goes when the application does; calls still queued then are dropped.
class UiDispatcher : public QObject {
public:
    explicit UiDispatcher(QObject* parent) : QObject(parent) {}
    ~UiDispatcher() override {
        std::lock_guard lock(dispatcher_mutex);
        if (dispatcher == this) dispatcher = nullptr;
    }

    bool event(QEvent* event) override {
        // Every call event was made and posted under this lock. Qt's own queue already
        // orders the post before this delivery; taking the lock makes that order visible to
        // a thread sanitizer too, which cannot see into the (uninstrumented) Qt library.
        { std::lock_guard lock(dispatcher_mutex); }
        if (event->type() != call_event_type()) return QObject::event(event);
        static_cast<CallEvent*>(event)->run();
        return true;
    }
};

[[noreturn]] void park_until_exit() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void install_ui_thread_helpers() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    ui_thread_id.store(std::this_thread::get_id());
    UiDispatcher* previous = nullptr;
    {
        std::lock_guard lock(dispatcher_mutex);
        previous = dispatcher;
        dispatcher = new UiDispatcher(app);
    }
    delete previous;
    set_message_pump(&process_ui_messages);
}

bool is_ui_thread() {
    return ui_thread_id.load() == std::this_thread::get_id();
}

void process_ui_messages() {
    if (!is_ui_thread() || QCoreApplication::instance() == nullptr) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool run_on_ui_thread(const std::function<void()>& function) {
    if (!function) return false;
    if (is_ui_thread()) {
        run_guarded(function);
        return true;
    }
    if (shutdown_begun.load()) park_until_exit();

    auto state = std::make_shared<CallState>();
    {
        std::lock_guard lock(dispatcher_mutex);
        if (dispatcher == nullptr) return false;
        QCoreApplication::postEvent(dispatcher, new CallEvent(function, state));
    }
    bool ran = false;
    {
        std::unique_lock lock(state->mutex);
        state->finished_changed.wait(lock, [&] { return state->finished; });
        ran = state->ran;
    }
    if (!ran && shutdown_begun.load()) park_until_exit();
    return ran;
}

void begin_ui_shutdown() {
    shutdown_begun.store(true);
}

bool ui_shutdown_begun() {
    return shutdown_begun.load();
}

}  // namespace sorvane
