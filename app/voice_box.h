// The voice list's box: voice names are long ("普通话（字母和数字读作英文）"), so the closed box
// shows the chosen name cut short with "…" (the whole name as its tooltip), and the dropped
// list is as wide as the widest name, so every name is seen whole.
#pragma once

#include <QComboBox>
#include <QString>

namespace sorvane {

class VoiceBox : public QComboBox {
    Q_OBJECT

public:
    explicit VoiceBox(QWidget* parent = nullptr);

    // The chosen name as the closed box shows it: whole when it fits, else cut with "…".
    QString shown_text() const;
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The width the closed box has for its text.
    int text_width() const;
};

}  // namespace sorvane
