// The main window's choices kept between runs: the voice (by its identity, so that a voice
// list in another order, or with other names, still finds it), the volume, the rate,
// 读热搜排序, 读热搜标题的内容 and the test text in section [voice] of the user's settings, and
// the window's position in [window] (the keys in settings_schema.h). Without a kept value a
// control starts as it always has.
//
// What the user changes is written a moment later, changes in quick succession together (a
// slider dragged across its range is one write), and what is still unwritten when the
// program ends is written then. Only what the user changed is written: a kept voice that is
// not installed now stays in the file for the day it is back. A kept value that cannot be
// used reads as its default with a warning; a kept position on no screen is not used.
#pragma once

#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <set>

class QEvent;

namespace sorvane {

class MainWindow;
class UserSettings;
struct Setting;

// The identities of the speech engine's voices, in the voice list's order.
QStringList speech_engine_voice_ids();

class KeptChoices : public QObject {
public:
    using VoiceIds = std::function<QStringList()>;

    // Sets the window's controls from `settings` at once, and its voice once the voice list
    // is filled; from then on writes what the user changes, `delay` after the last change,
    // and at the window's closing. `window` and `settings` must outlive this object.
    KeptChoices(MainWindow& window, UserSettings& settings,
                VoiceIds voice_ids = speech_engine_voice_ids,
                std::chrono::milliseconds delay = std::chrono::seconds(1));
    ~KeptChoices() override;
    KeptChoices(const KeptChoices&) = delete;
    KeptChoices& operator=(const KeptChoices&) = delete;

    // Moves the window (not yet shown) to its kept position; without one, or when that would
    // put it on no screen, centres it on the screen instead (false).
    bool place_window();
    // Writes every choice changed since the last write; nothing when none was.
    void save();
    // Keeps the natural voice `name` (its model's stem), just installed, as the voice of the
    // next start: the choice a new voice makes once, which the user's own choices then
    // replace as any other.
    void choose_new_voice(const QString& name);
    // A write is waiting for its moment.
    bool save_pending() const { return timer_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restore_controls();
    void restore_voice();
    void changed(const Setting& key);
    QString value_now(const Setting& key) const;

    MainWindow& window_;
    UserSettings& settings_;
    VoiceIds voice_ids_;
    QStringList ids_;  // of the voices in the list, once filled
    std::set<const Setting*> changed_;
    std::optional<QPoint> placed_at_;  // where place_window() put it
    QTimer timer_;
    bool told_not_saved_ = false;
};

}  // namespace sorvane
