#include "app/kept_choices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSlider>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/settings_schema.h"
#include "app/window_controls.h"
#include "hotsearch/globals.h"
#include "hotsearch/voice_settings.h"
#include "platform/log/log.h"
#include "platform/sapi/neural_voice.h"
#include "speech/speech_engine.h"

namespace sorvane {
namespace {

namespace log = platform::log;

// The test text as the edit box holds it, one "\n" a line break.
QString plain_test_text(const QPlainTextEdit& edit) {
    QString text = edit.toPlainText();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

QString flag_text(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

std::optional<QPoint> position_from(const QString& value) {
    const QStringList parts = value.split(QLatin1Char(','));
    if (parts.size() != 2) return std::nullopt;
    return QPoint(parts[0].toInt(), parts[1].toInt());
}

// Whether a window of `size` at `top_left` can be seen and taken by its title bar: the middle
// of its top edge is inside the free area of a screen.
bool on_some_screen(QPoint top_left, QSize size) {
    const QPoint title_bar = top_left + QPoint(size.width() / 2, 10);
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(title_bar)) return true;
    return false;
}

}  // namespace

QStringList speech_engine_voice_ids() {
    QStringList ids;
    if (!speech_engine) return ids;
    const int count = speech_engine->VoiceCount();
    for (int k = 1; k <= count; ++k) ids << to_qstring(speech_engine->VoiceId(k));
    return ids;
}

KeptChoices::KeptChoices(MainWindow& window, UserSettings& settings, VoiceIds voice_ids,
                         std::chrono::milliseconds delay)
    : window_(window), settings_(settings), voice_ids_(std::move(voice_ids)) {
    timer_.setSingleShot(true);
    timer_.setInterval(delay);
    connect(&timer_, &QTimer::timeout, this, &KeptChoices::save);

    restore_controls();
    // Connected after the controls are set, so that only the user's changes count.
    connect(window_.滑块条_音量调节, &QSlider::valueChanged, this, [this] { changed(kVolume); });
    connect(window_.滑块条_语速调节, &QSlider::valueChanged, this,
            [this] { changed(kSpeakingRate); });
    connect(window_.选择框_是否读排序数字, &QCheckBox::toggled, this,
            [this] { changed(kReadRankNumbers); });
    connect(window_.选择框_读热搜标题的内容, &QCheckBox::toggled, this,
            [this] { changed(kReadContents); });
    connect(window_.编辑框_播报文本, &QPlainTextEdit::textChanged, this,
            [this] { changed(kTestText); });
    connect(&window_, &MainWindow::voice_list_filled, this, &KeptChoices::restore_voice);
    window_.installEventFilter(this);
    window_.before_closing = [this] { save(); };
}

KeptChoices::~KeptChoices() {
    window_.removeEventFilter(this);
    window_.before_closing = nullptr;
}

void KeptChoices::restore_controls() {
    window_.滑块条_音量调节->setValue(settings_.number(kVolume));
    window_.滑块条_语速调节->setValue(settings_.number(kSpeakingRate) + kRateSliderMiddle);
    window_.选择框_是否读排序数字->setChecked(settings_.flag(kReadRankNumbers));
    window_.选择框_读热搜标题的内容->setChecked(settings_.flag(kReadContents));
    // The check has read it already; the default is a plain text too.
    if (const auto text = text_from_kept(settings_.text(kTestText)))
        if (*text != plain_test_text(*window_.编辑框_播报文本)) window_.set_test_text(*text);
}

void KeptChoices::restore_voice() {
    // Filled once; a second filling would be taken as it comes.
    disconnect(&window_, &MainWindow::voice_list_filled, this, &KeptChoices::restore_voice);
    ids_ = voice_ids_ ? voice_ids_() : QStringList();
    QComboBox* voices = window_.组合框_语音包库;
    const QString kept = settings_.text(kVoice);
    if (!kept.isEmpty() && voices->count() > 0) {
        const qsizetype index = ids_.indexOf(kept);
        if (index >= 0 && index < voices->count()) {
            voices->setCurrentIndex(static_cast<int>(index));
        } else {
            log::warning(log::kApp, "the voice kept in the settings (" + kept.toStdString() +
                                        ") is not installed; the first voice is used");
        }
    }
    connect(voices, &QComboBox::currentIndexChanged, this, [this] { changed(kVoice); });
}

bool KeptChoices::place_window() {
    const auto position = position_from(settings_.text(kWindowPosition));
    const bool usable = position && on_some_screen(*position, window_.frameGeometry().size());
    if (usable) {
        window_.move(*position);
    } else {
        if (position)
            log::info(log::kApp,
                      "the window position kept in the settings is on no screen now; "
                      "the window is centred");
        centre_on_screen(window_);
    }
    placed_at_ = window_.pos();
    return usable;
}

bool KeptChoices::eventFilter(QObject* watched, QEvent* event) {
    // A move while the window is shown is the user's (or the window manager's, which places
    // it where the user will see it next time too).
    if (watched == &window_ && event->type() == QEvent::Move && window_.isVisible())
        changed(kWindowPosition);
    return QObject::eventFilter(watched, event);
}

void KeptChoices::changed(const Setting& key) {
    changed_.insert(&key);
    timer_.start();
}

QString KeptChoices::value_now(const Setting& key) const {
    if (&key == &kVolume) return QString::number(window_.滑块条_音量调节->value());
    if (&key == &kSpeakingRate)
        return QString::number(window_.滑块条_语速调节->value() - kRateSliderMiddle);
    if (&key == &kReadRankNumbers) return flag_text(window_.选择框_是否读排序数字->isChecked());
    if (&key == &kReadContents) return flag_text(window_.选择框_读热搜标题的内容->isChecked());
    if (&key == &kTestText) return kept_text(plain_test_text(*window_.编辑框_播报文本));
    if (&key == &kVoice) {
        const int index = window_.组合框_语音包库->currentIndex();
        return index >= 0 && index < ids_.size() ? ids_[index] : QString();
    }
    if (&key == &kWindowPosition) {
        const QPoint at = window_.pos();
        return QStringLiteral("%1,%2").arg(at.x()).arg(at.y());
    }
    return {};
}

void KeptChoices::choose_new_voice(const QString& name) {
    // The box's own choice, still unwritten, would put the old voice back at the closing.
    changed_.erase(&kVoice);
    const QString id = QString::fromStdString(platform::sapi::neural_token_id(name.toStdString()));
    const SaveOutcome outcome = settings_.change(kVoice, id);
    if (!outcome.saved()) {
        const QString why = unsaved_reason(outcome);
        log::warning(log::kApp, "the new voice could not be kept as the choice for the next run" +
                                    (why.isEmpty() ? std::string() : ": " + why.toStdString()));
    }
}

void KeptChoices::save() {
    timer_.stop();
    std::vector<UserSettings::Change> changes;
    for (const Setting* key : changed_) {
        const QString value = value_now(*key);
        // A value the key would refuse (a test text too long to keep, no voice) is not
        // written; the kept one stays.
        if (!key->check(value) || (key == &kVoice && value.isEmpty())) continue;
        if (value == settings_.text(*key)) continue;
        // Where the program put it is no choice of the user's.
        if (key == &kWindowPosition && settings_.text(kWindowPosition).isEmpty() && placed_at_ &&
            value == QStringLiteral("%1,%2").arg(placed_at_->x()).arg(placed_at_->y()))
            continue;
        changes.push_back({*key, value});
    }
    changed_.clear();
    if (changes.empty()) return;
    const SaveOutcome outcome = settings_.change(changes);
    if (outcome.saved() || told_not_saved_) return;
    told_not_saved_ = true;
    const QString why = unsaved_reason(outcome);
    log::warning(log::kApp, "the window's choices could not be kept for the next run" +
                                (why.isEmpty() ? std::string() : ": " + why.toStdString()));
}

}  // namespace sorvane
